// Where a key moves the focus in a list of `count` rows that shows about `page` rows at once, or
// undefined for a key that moves nothing. The focus stops at either end.
export function movedIndex(key: string, current: number, count: number, page: number): number | undefined {
  if (count <= 0) return undefined;
  const step = Math.max(1, page);
  const clamp = (i: number) => Math.min(count - 1, Math.max(0, i));
  switch (key) {
    case 'ArrowDown':
      return clamp(current + 1);
    case 'ArrowUp':
      return clamp(current - 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    case 'PageDown':
      return clamp(current + step);
    case 'PageUp':
      return clamp(current - step);
    default:
      return undefined;
  }
}
