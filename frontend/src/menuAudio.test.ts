import { describe, expect, it } from 'vitest';
import { menuAudioTarget } from './menuAudio';

describe('menu audio level', () => {
  const idle = { menuAudio: true, audioVolume: 50, muteOnFocusLoss: true, suspended: false, visible: true, focused: true, idleFor: 25_000 };
  it.each([
    [{}, 0.11],
    [{ idleFor: 24_999 }, 0],
    [{ menuAudio: false }, 0],
    [{ suspended: true }, 0],
    [{ visible: false }, 0],
    [{ focused: false }, 0],
    [{ focused: false, muteOnFocusLoss: false }, 0.11],
    [{ audioVolume: 100 }, 0.22],
  ])('%j gives %s', (change, level) => {
    expect(menuAudioTarget({ ...idle, ...change })).toBeCloseTo(level, 10);
  });
});
