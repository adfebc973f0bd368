/** The mascot picture among the web assets; the floating bar and the About screen show it. */
export const MASCOT_IMAGE = '/assets/mascot-BbXXwN41.png';
