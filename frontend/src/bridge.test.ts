import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './bridge';

const g = globalThis as unknown as { window?: unknown };
afterEach(() => {
  delete g.window;
});

function native(answer: (cmd: string, args: unknown) => Promise<unknown>) {
  const sent: [string, unknown][] = [];
  g.window = {
    __NOXAR__: {
      invoke: (cmd: string, args: unknown) => {
        sent.push([cmd, args]);
        return answer(cmd, args);
      },
    },
  };
  return sent;
}

describe('invoke', () => {
  it('sends the name and the arguments, an empty object when there are none', async () => {
    const sent = native(async (cmd) => (cmd === 'crash_capture_setting' ? true : 'C:/x.zip'));
    expect(await invoke('crash_capture_setting')).toBe(true);
    expect(await invoke('crash_report_export', { id: 'r1', comment: '', contact: '', includeDump: false })).toBe('C:/x.zip');
    expect(sent).toEqual([
      ['crash_capture_setting', {}],
      ['crash_report_export', { id: 'r1', comment: '', contact: '', includeDump: false }],
    ]);
  });

  it.each([
    [new Error('no game here'), 'no game here'],
    [{ message: 'Steam is not running' }, 'Steam is not running'],
    ['plain text', 'plain text'],
  ])('turns the rejection %j into an error reading %j', async (rejection, text) => {
    native(() => Promise.reject(rejection));
    await expect(invoke('game_launch_status')).rejects.toThrow(new Error(text));
  });

  it('fails plainly without the window shell', async () => {
    await expect(invoke('game_launch_status')).rejects.toThrow('The launcher bridge is unavailable');
  });
});

// Checked by the type check, never run: names and argument shapes outside the command map.
export function rejectedByTheTypeCheck() {
  // @ts-expect-error an unknown command
  void invoke('prepare_servers', { request: {} });
  // @ts-expect-error a command that needs arguments, without them
  void invoke('steam_account');
  // @ts-expect-error an argument of the wrong type
  void invoke('set_crash_capture', { enabled: 'yes' });
  // @ts-expect-error an argument the command does not take
  void invoke('crash_reports_list', { id: 'r1' });
  // @ts-expect-error the answer is the command's own
  const answer: Promise<string> = invoke('crash_capture_setting');
  return answer;
}
