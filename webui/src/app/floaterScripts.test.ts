// @vitest-environment node
import { fileURLToPath } from 'node:url';
import { build, type Rolldown } from 'vite';

const webui = fileURLToPath(new URL('../..', import.meta.url));
const source = (path: string) => `${webui}src/${path}`;

// The modules a page loads at once with the chunks `roots`: theirs and those of their static
// imports, transitively.
function loadedModules(chunks: Rolldown.OutputChunk[], roots: Rolldown.OutputChunk[]): Set<string> {
  const byFile = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const modules = new Set<string>();
  const seen = new Set<string>();
  const visit = (chunk: Rolldown.OutputChunk) => {
    if (seen.has(chunk.fileName)) return;
    seen.add(chunk.fileName);
    chunk.moduleIds.forEach((id) => modules.add(id));
    chunk.imports.forEach((file) => visit(byFile.get(file)!));
  };
  roots.forEach(visit);
  return modules;
}

describe('the built scripts', () => {
  let chunks: Rolldown.OutputChunk[];
  beforeAll(async () => {
    // As `npm run build` makes them: the test runner's own NODE_ENV would pick the libraries'
    // development halves.
    vi.stubEnv('NODE_ENV', 'production');
    const output = (await build({ root: webui, logLevel: 'silent', build: { write: false } })) as Rolldown.RolldownOutput;
    vi.unstubAllEnvs();
    chunks = output.output.filter((item): item is Rolldown.OutputChunk => item.type === 'chunk');
  });

  it("load none of the main window's screens, session code or libraries in the floating bar", () => {
    const entry = chunks.filter((chunk) => chunk.isEntry);
    const floater = chunks.find((chunk) => chunk.facadeModuleId === source('features/take/floater/FloaterScreen.tsx'));
    expect(entry).toHaveLength(1);
    expect(floater).toBeDefined();

    const loaded = [...loadedModules(chunks, [...entry, floater!])];
    const mainOnly = [
      source('features/home/components/HomeScreen.tsx'),
      source('features/auth/components/LoginScreen.tsx'),
      source('features/take/screen/components/RecordingScreen.tsx'),
      source('features/library/history/components/HistoryScreen.tsx'),
      source('app/NavLayout.tsx'),
      source('app/startMainWindow.ts'),
      source('features/take/recording/recordingController.ts'),
      source('shared/session/api/apiClient.ts'),
      source('shared/session/api/serviceClient.ts'),
      source('shared/session/queryClient.ts'),
    ];
    expect(loaded.filter((id) => mainOnly.includes(id))).toEqual([]);
    expect(loaded.filter((id) => /[\\/]node_modules[\\/](axios|@tanstack|react-markdown|micromark|mdast-util|hast-util)/.test(id))).toEqual([]);
    // Every route screen is a chunk of its own, reached only on demand.
    for (const id of mainOnly.slice(0, 5)) {
      expect(chunks.find((chunk) => chunk.facadeModuleId === id)?.isDynamicEntry).toBe(true);
    }
  });

  it("load, with the main window's first screens, neither the HTTP library nor the window's later steps", () => {
    const entry = chunks.filter((chunk) => chunk.isEntry);
    const screens = ['features/auth/components/LoginScreen.tsx', 'features/home/components/HomeScreen.tsx', 'app/NavLayout.tsx'].map(
      (path) => chunks.find((chunk) => chunk.facadeModuleId === source(path))!,
    );
    expect(screens.every(Boolean)).toBe(true);
    const loaded = [...loadedModules(chunks, [...entry, ...screens])];
    const later = [
      source('shared/session/api/serviceClient.ts'),
      source('app/startMainWindow.ts'),
      source('app/recordingCommands.ts'),
    ];
    expect(loaded.filter((id) => later.includes(id))).toEqual([]);
    expect(loaded.filter((id) => /[\\/]node_modules[\\/]axios[\\/]/.test(id))).toEqual([]);
  });

  it("ship react-router's production build, not the development one its package exports", () => {
    const modules = chunks.flatMap((chunk) => chunk.moduleIds);
    expect(modules.some((id) => /[\\/]react-router[\\/]dist[\\/]production[\\/]/.test(id))).toBe(true);
    expect(modules.filter((id) => /[\\/]react-router[\\/]dist[\\/]development[\\/]/.test(id))).toEqual([]);
  });
});
