import { describe, expect, it } from 'vitest';
import { foldSearch, nameScore, serverKey, withListDefaults } from './servers';

describe('serverKey and list defaults', () => {
  it('treats brackets, case and blanks alike', () => {
    expect(serverKey({ ip: '[2001:DB8::1]', port: 7777 })).toBe('2001:db8::1:7777');
    expect(serverKey({ ip: '2001:db8::1', port: 7777 })).toBe(serverKey({ ip: '[2001:db8::1]', port: 7777 }));
    expect(serverKey({ ip: 'Play.Example.TEST ', port: 7777 })).toBe(serverKey({ ip: 'play.example.test', port: 7777 }));
    expect(serverKey({ ip: 'a', port: 1 })).not.toBe(serverKey({ ip: 'a', port: 2 }));
  });
  it('fills the id and the counts', () => {
    expect(withListDefaults({ ip: 'A', port: 7 })).toMatchObject({ id: 'a:7', players: 0, maxPlayers: 0 });
    expect(withListDefaults({ id: '', ip: 'a', port: 7, players: 3, maxPlayers: 0 })).toMatchObject({ id: 'a:7', players: 3, maxPlayers: 0 });
    expect(withListDefaults({ id: 'x1', ip: 'a', port: 7 }).id).toBe('x1');
  });
});

describe('search folding and the name score', () => {
  it.each([
    ['Ärger', 'arger'],
    ['Straße', 'strasse'],
    ['Ⅸ', 'ix'],
    ['Ёлка', 'елка'],
    ['ＦＵＬＬ', 'full'],
  ])('%s folds to %s', (text, folded) => {
    expect(foldSearch(text)).toBe(folded);
  });
  it.each([
    ['Whiterun', 'whiterun', 3],
    ['Whiterun RP', 'whiterun', 2],
    ['Old Whiterun', 'whiterun', 1],
    ['Riften', 'whiterun', 0],
    ['Größe', 'grosse', 3],
  ])('%s scores %d for %s', (name, query, score) => {
    expect(nameScore(name, query)).toBe(score);
  });
});
