// The stored session is the first thing a window reads, and its first screen waits for it. The
// entry imports this module first and the UI library after it, in a chunk of its own, so that
// the reads travel while the library is fetched and evaluated; the root's mount joins the same
// read.
import { useAuthStore } from './stores/useAuthStore';

void useAuthStore.getState().hydrate();
