// Images held natively (tray and menu icons). Pixels and encoded bytes travel as the raw body.
import { invoke, Resource } from './core';

function withArgs(args: Record<string, unknown>) {
  return { headers: { 'zv-args': encodeURIComponent(JSON.stringify(args)) } };
}

export class Image extends Resource {
  // 8-bit RGBA, rows top to bottom: width * height * 4 bytes.
  static async fromRgba(rgba: Uint8Array, width: number, height: number): Promise<Image> {
    return new Image(await invoke<number>('image.new', rgba, withArgs({ width, height })));
  }
  // PNG, JPEG and the other formats the system decodes.
  static async fromBytes(bytes: Uint8Array): Promise<Image> {
    return new Image(await invoke<number>('image.from_bytes', bytes));
  }
  // A file inside the folders the file system may use.
  static async fromPath(path: string): Promise<Image> {
    return new Image(await invoke<number>('image.from_path', { path }));
  }
  async rgba(): Promise<Uint8Array> {
    return new Uint8Array(await invoke<number[]>('image.rgba', { rid: this.rid }));
  }
  size(): Promise<{ width: number; height: number }> {
    return invoke('image.size', { rid: this.rid });
  }
}
