// When a running preparation is told to a screen reader: at once when it reaches another phase,
// otherwise at most every few seconds and only when there is something new to say. Events come
// up to every 120 ms; each one spoken would bury the player in numbers. What was held back is
// said once its time has come (`dueIn`), even when no further event arrives.

export const narrationGapMs = 3000;

export class ProgressNarrator {
  private lastAt = Number.NEGATIVE_INFINITY;
  private lastPhase: string | undefined;
  private lastText: string | undefined;

  constructor(
    private readonly now: () => number = () => Date.now(),
    private readonly gapMs = narrationGapMs,
  ) {}

  // The text to say for the progress as it stands now, or undefined to stay silent.
  next(phase: string, text: string): string | undefined {
    const at = this.now();
    const newPhase = phase !== this.lastPhase;
    if (!newPhase && (at - this.lastAt < this.gapMs || text === this.lastText)) return undefined;
    this.lastAt = at;
    this.lastPhase = phase;
    this.lastText = text;
    return text;
  }

  // How long until something new may be said without a new phase.
  dueIn(): number {
    return Math.max(0, this.lastAt + this.gapMs - this.now());
  }

  // A new run starts from silence.
  reset() {
    this.lastAt = Number.NEGATIVE_INFINITY;
    this.lastPhase = undefined;
    this.lastText = undefined;
  }
}
