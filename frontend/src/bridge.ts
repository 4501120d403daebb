// The only place that talks to the native side: the window shell's invoke, listen and open.

import type { ArgsParam, CommandAnswer, CommandName } from './commands';

export interface NativeEvent<T> {
  event?: string;
  payload: T;
}

interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: NativeEvent<unknown>) => void): (() => void) | Promise<() => void>;
  open(url: string): Promise<unknown>;
}

declare global {
  interface Window {
    __NOXAR__?: NativeBridge;
  }
}

function bridge(): NativeBridge {
  const b = typeof window !== 'undefined' ? window.__NOXAR__ : undefined;
  if (!b) throw new Error('The launcher bridge is unavailable');
  return b;
}

// A rejection's text: the error's message, or the value as text.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error) {
    return String((error as { message: unknown }).message);
  }
  return String(error);
}

export async function invoke<C extends CommandName>(cmd: C, ...[args = {}]: ArgsParam<C>): Promise<CommandAnswer<C>> {
  try {
    return (await bridge().invoke(cmd, args)) as CommandAnswer<C>;
  } catch (error) {
    throw new Error(errorText(error));
  }
}

export async function listen<T>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
): Promise<() => void> {
  const off = await bridge().listen(event, handler as (event: NativeEvent<unknown>) => void);
  return off;
}

export async function openInBrowser(url: string): Promise<void> {
  await bridge().open(url);
}

// Subscribes while a component is shown: a subscription confirmed after the component went is
// ended at once, and a failed one is ignored. Returns the cleanup for an effect.
export function subscribe<T>(event: string, handler: (payload: T) => void): () => void {
  let gone = false;
  let off: (() => void) | undefined;
  listen<T>(event, (e) => {
    if (!gone) handler(e.payload);
  }).then(
    (unlisten) => {
      if (gone) unlisten();
      else off = unlisten;
    },
    () => undefined,
  );
  return () => {
    gone = true;
    off?.();
  };
}
