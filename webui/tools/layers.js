// The web UI's three layers, and the seams through which one feature may use another. The lint's
// import rule and tools/importGraph.mjs both judge an import by these, so they cannot disagree.
//
//   shared/    the kit, the session (service client, settings file, errors), config, languages, native
//   features/  one folder per feature, owning its screens, stores and service calls
//   app/       the start steps, the routes, the quit flow
//
// An import may only point down (app → features → shared) or stay inside its own feature. A feature
// reaches into another only through a seam below, each with the reason it is public.
import path from 'node:path';

export const SEAMS = [
  { paths: ['features/library/records'], why: 'what a recording is: every feature that handles one speaks it' },
  { paths: ['features/library/recordings'], why: "the service's calls on recordings, one per file, and the content they give" },
  { paths: ['features/library/cards'], why: "a recording's transcript, summary and action-item cards, shown wherever its content is" },
  {
    paths: ['features/library/details/components/PlaybackCard', 'features/library/details/hooks/usePlayback'],
    why: 'a recording shared with the user plays as the details screen plays it',
  },
  { paths: ['features/saving/parked'], why: 'the one road out: a finished recording is parked and delivered from there' },
  { paths: ['features/saving/saving'], why: 'where a recording goes, and the save job the take and the import hand it to' },
  { paths: ['features/saving/save-dialog'], why: 'the Save and Discard dialogs the take and the import open' },
  { paths: ['features/saving/storage'], why: 'the recordings kept on this computer, read by every screen that opens one' },
  {
    paths: ['features/drives/api', 'features/drives/hooks/useStorageStatus'],
    why: "the drives' status and authorisation and the organisation's policy, which decide where a save goes",
  },
  { paths: ['features/ai/api', 'features/ai/utils/refinementStep'], why: 'summaries, action items and refinement, asked for from a recording' },
  { paths: ['features/ai/assistant/components/AskAssistantPanel'], why: "the assistant docks into a recording's details" },
  { paths: ['features/take/recording'], why: "the take's state and its controller, which Home, the save and the quit read" },
  { paths: ['features/take/events'], why: 'the floating bar and its commands, which Home starts' },
  {
    paths: ['features/take/capture/pcm', 'features/take/transcription/offlineEngine'],
    why: "the take's audio format and the on-device engine, which the parked gap filler uses",
  },
  { paths: ['features/sharing/share'], why: 'the share links a deep link opens at sign-in' },
  { paths: ['features/sharing/sharing/components/ShareDialog'], why: "opened from a recording's actions" },
  {
    paths: ['features/auth/api/acceptTerms', 'features/auth/components/TermsAcceptanceModal', 'features/auth/utils/siteLinks'],
    why: "Home asks for the terms when they change, and shows the site's links",
  },
  { paths: ['features/action-items/api/countActionItems'], why: "Home's count of open action items" },
  { paths: ['features/upload/components/UploadRecordingTrigger'], why: "Home's button that imports a recording" },
];

// Tests and their support exercise the assembled program, so they may import anything.
export const isTestSupport = (rel) => /\.test\.tsx?$/.test(rel) || rel.startsWith('test/') || rel.includes('/testing/');

const under = (rel, folder) => rel === folder || rel.startsWith(folder + '/') || rel.startsWith(folder + '.');

// The seam path `toRel` lies under, if any.
export function seamPathOf(toRel) {
  for (const seam of SEAMS) for (const p of seam.paths) if (under(toRel, p)) return p;
  return null;
}

// {layer, feature} of a path relative to src/; null outside the layers (the entry, the page's css,
// anything outside src/).
export function placeOf(rel) {
  const [top, second] = rel.split('/');
  if (top === 'shared' || top === 'app') return { layer: top, feature: null };
  if (top === 'features' && second) return { layer: 'features', feature: second.replace(/\.[^.]*$/, '') };
  return null;
}

// Why `fromRel` may not import `toRel` (both relative to src/), or null when it may.
export function importProblem(fromRel, toRel) {
  if (isTestSupport(fromRel)) return null;
  if (isTestSupport(toRel)) return 'product code never imports test support';
  const from = placeOf(fromRel);
  const to = placeOf(toRel);
  if (!from || !to) return null;
  if (from.layer === 'shared' && to.layer !== 'shared') return `shared never imports ${to.layer}`;
  if (from.layer === 'features' && to.layer === 'app') return 'features never import app';
  if (from.layer === 'features' && to.layer === 'features' && from.feature !== to.feature && !seamPathOf(toRel))
    return `features/${from.feature} may use features/${to.feature} only through a seam (webui/tools/layers.js)`;
  return null;
}

// The path of `specifier` imported from `file`, relative to `srcDir`; null for a package.
export function targetOf(srcDir, file, specifier) {
  if (!specifier.startsWith('.')) return null;
  return path.relative(srcDir, path.resolve(path.dirname(file), specifier.split('?')[0])).split(path.sep).join('/');
}
