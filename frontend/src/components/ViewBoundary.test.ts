// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createElement as h } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ViewBoundary } from './ViewBoundary';

afterEach(cleanup);

function Broken(): never {
  throw new Error('gamemode is an object');
}

describe('a view that fails to render', () => {
  it('shows a short message and a way back, and leaves the rest of the page', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const back = vi.fn();
    render(
      h('div', null, h('header', null, 'Header stays'), h(ViewBoundary, { language: 'de', backLabel: 'Zurück zur Liste', onBack: back }, h(Broken))),
    );
    expect(screen.getByText('Header stays')).toBeTruthy();
    expect(document.getElementById('view-failed')!.textContent).toContain('Diese Seite konnte nicht angezeigt werden.');
    // The engine speaks no text drawn with its alert: the announcer tells it.
    expect(document.getElementById('noxar-announcer-assertive')!.lastElementChild!.textContent).toBe('Diese Seite konnte nicht angezeigt werden.');
    fireEvent.click(screen.getByRole('button', { name: '← Zurück zur Liste' }));
    expect(back).toHaveBeenCalledOnce();
  });

  it('shows its view when nothing fails', () => {
    render(h(ViewBoundary, { language: 'en', backLabel: 'Back', onBack: () => undefined }, h('p', null, 'The list')));
    expect(screen.getByText('The list')).toBeTruthy();
    expect(document.getElementById('view-failed')).toBeNull();
  });
});
