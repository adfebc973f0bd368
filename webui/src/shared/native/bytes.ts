// Header values must be Latin-1; paths and argument objects may not be.
export function headerArgs(args: Record<string, unknown>): Record<string, string> {
  return { 'zv-args': encodeURIComponent(JSON.stringify(args)) };
}
