// Whether the game runs: asked once, then followed. A join marks it running before the first event.

import { useCallback, useEffect, useState } from 'react';
import { invoke, subscribe } from '../bridge';
import type { GameStatus } from '../lib/progress';

export function useGameRunning() {
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    const follow = (status: GameStatus | null | undefined) => {
      if (status && typeof status.phase === 'string') setPlaying(status.phase === 'starting' || status.phase === 'running');
    };
    invoke('game_launch_status').then(follow, () => undefined);
    return subscribe<GameStatus>('game-lifecycle', follow);
  }, []);
  const markRunning = useCallback(() => setPlaying(true), []);
  return { playing, markRunning };
}
