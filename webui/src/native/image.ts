// Images held natively (tray and window icons).
import { invoke, Resource } from './core';

export class Image extends Resource {
  static async fromRgba(rgba: Uint8Array, width: number, height: number): Promise<Image> {
    return new Image(await invoke<number>('image.new', { rgba: Array.from(rgba), width, height }));
  }
  static async fromBytes(bytes: Uint8Array): Promise<Image> {
    return new Image(await invoke<number>('image.from_bytes', { bytes: Array.from(bytes) }));
  }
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
