// What the service client needs of the session, handed over by the app at start: the client
// and the session's store import neither of each other. Small on purpose: every window's entry
// loads it, the floating bar too, which never loads the client.

export interface ServiceSession {
  /** Read per request, so a sign-in or sign-out takes effect with the next call. */
  token: () => string | null;
  /** The service answered 401: the session has ended. */
  onUnauthorized: () => void;
}

// Until the app connects the session, calls go out signed out.
let session: ServiceSession = { token: () => null, onUnauthorized: () => {} };

/** Gives the client the session it sends calls for; the app's start steps call it before the first screen. */
export function connectServiceClient(given: ServiceSession): void {
  session = given;
}

export const serviceSession = (): ServiceSession => session;
