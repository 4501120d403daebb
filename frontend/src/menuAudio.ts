// Quiet ambient sound while the player is idle: filtered noise and two low sine tones, made with
// Web Audio after the first player input (browsers allow sound only then).

import { useEffect, useRef } from 'react';
import type { Preferences } from './lib/preferences';

export const idleMs = 25_000;

export function menuAudioTarget(input: {
  menuAudio: boolean;
  audioVolume: number;
  muteOnFocusLoss: boolean;
  suspended: boolean;
  visible: boolean;
  focused: boolean;
  idleFor: number;
}): number {
  const audible =
    input.menuAudio && !input.suspended && input.visible && (input.focused || !input.muteOnFocusLoss) && input.idleFor >= idleMs;
  return audible ? (input.audioVolume / 100) * 0.22 : 0;
}

interface Sound {
  context: AudioContext;
  master: GainNode;
}

function buildSound(): Sound | null {
  try {
    const context = new AudioContext();
    const master = context.createGain();
    master.gain.value = 0;
    master.connect(context.destination);
    const buffer = context.createBuffer(1, context.sampleRate * 8, context.sampleRate);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < data.length; ++i) data[i] = Math.random() * 2 - 1;
    const noise = context.createBufferSource();
    noise.buffer = buffer;
    noise.loop = true;
    const filter = context.createBiquadFilter();
    filter.type = 'lowpass';
    filter.frequency.value = 240;
    noise.connect(filter).connect(master);
    const tones = [110, 164.81].map((frequency) => {
      const oscillator = context.createOscillator();
      oscillator.type = 'sine';
      oscillator.frequency.value = frequency;
      const gain = context.createGain();
      gain.gain.value = 0.012;
      oscillator.connect(gain).connect(master);
      return oscillator;
    });
    noise.start();
    for (const tone of tones) tone.start();
    void context.resume().catch(() => undefined);
    return { context, master };
  } catch {
    return null;
  }
}

export function useMenuAudio(preferences: Preferences, suspended: boolean) {
  const inputs = useRef({ preferences, suspended });
  inputs.current = { preferences, suspended };

  useEffect(() => {
    let sound: Sound | null = null;
    let lastActivity = Date.now();
    const onActivity = () => {
      lastActivity = Date.now();
      if (!inputs.current.preferences.menuAudio) return;
      if (!sound) sound = buildSound();
      else if (sound.context.state === 'suspended') void sound.context.resume().catch(() => undefined);
    };
    const events = ['pointerdown', 'keydown', 'pointermove'] as const;
    for (const e of events) window.addEventListener(e, onActivity, { passive: true });
    const timer = window.setInterval(() => {
      if (!sound) return;
      const { preferences: p, suspended: s } = inputs.current;
      const target = menuAudioTarget({
        menuAudio: p.menuAudio,
        audioVolume: p.audioVolume,
        muteOnFocusLoss: p.muteOnFocusLoss,
        suspended: s,
        visible: document.visibilityState !== 'hidden',
        focused: document.hasFocus(),
        idleFor: Date.now() - lastActivity,
      });
      try {
        sound.master.gain.setTargetAtTime(target, sound.context.currentTime, 0.4);
      } catch {
        // Audio failures stay silent.
      }
    }, 500);
    return () => {
      for (const e of events) window.removeEventListener(e, onActivity);
      window.clearInterval(timer);
      if (sound) void sound.context.close().catch(() => undefined);
    };
  }, []);
}
