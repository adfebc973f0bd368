// Wall-clock time for everything that expires or is dated. Tests pin or advance it through the
// control API; socket timing uses real timers and is not affected.
export class Clock {
  private fixed: number | null = null;
  private offset = 0;

  now(): number {
    return this.fixed ?? Date.now() + this.offset;
  }

  iso(): string {
    return new Date(this.now()).toISOString();
  }

  set(ms: number): void {
    this.fixed = ms;
  }

  advance(ms: number): void {
    if (this.fixed !== null) this.fixed += ms;
    else this.offset += ms;
  }

  real(): void {
    this.fixed = null;
    this.offset = 0;
  }
}
