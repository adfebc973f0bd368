// Bytes may sit in a shared or larger buffer; a blob made of a view copies the view's bytes only,
// so no copy of our own comes first.
export function blobOf(bytes: Uint8Array, type?: string): Blob {
  return new Blob([bytes as Uint8Array<ArrayBuffer>], type ? { type } : {});
}

/**
 * A multipart file part named `fileName`; without `type` it has no content type of its own. A
 * Blob is taken by reference: copying a long recording would hold it twice.
 */
export function fileOf(bytes: Uint8Array | Blob, fileName: string, type?: string): File {
  return new File([bytes as Uint8Array<ArrayBuffer> | Blob], fileName, type ? { type } : {});
}
