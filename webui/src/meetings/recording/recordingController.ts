// Held by the frame until the recording controller lands in this folder: the quit flow and
// sign-out call saveForExit. No capture runs in this build yet, so there is never a take to save.
export const recordingController = {
  async saveForExit(): Promise<void> {},
};
