// Bytes may sit in a shared or larger buffer; a copy gives the part exactly its own.
export function blobOf(bytes: Uint8Array, type?: string): Blob {
  return new Blob([bytes.slice()], type ? { type } : {});
}

/**
 * A multipart file part named `fileName`; without `type` it has no content type of its own. A
 * Blob is taken by reference: copying a long recording would hold it twice.
 */
export function fileOf(bytes: Uint8Array | Blob, fileName: string, type?: string): File {
  return new File([bytes instanceof Blob ? bytes : bytes.slice()], fileName, type ? { type } : {});
}
