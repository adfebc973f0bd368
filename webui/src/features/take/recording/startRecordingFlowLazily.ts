// The screens that offer to start a take (Home and its bottom bar) draw their first frame without
// the session's code: it loads with the press, unless the main window's later steps loaded it
// already.
export async function startRecordingFlow(navigate: (path: string) => void | Promise<void>): Promise<void> {
  const { startRecordingFlow: start } = await import('./recordingController');
  return start(navigate);
}
