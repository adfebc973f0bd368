// The stored session is the first thing a window reads, and its first screen waits for it. The
// entry imports this module before the UI library, so that the reads travel while the library's
// code is evaluated; the root's mount joins the same read.
import { useAuthStore } from './stores/useAuthStore';

void useAuthStore.getState().hydrate();
