// Byte answers arrive as Base64 text inside JSON.
export function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

// Header values must be Latin-1; paths and argument objects may not be.
export function headerArgs(args: Record<string, unknown>): Record<string, string> {
  return { 'zv-args': encodeURIComponent(JSON.stringify(args)) };
}
