// @vitest-environment node
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Linter } from 'eslint';
import tseslint from 'typescript-eslint';
import layers from './eslintLayers.js';
import { importProblem } from './layers.js';

const srcDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src');

describe('the layers', () => {
  it.each([
    ['shared/kit/Button.tsx', 'shared/session/api/serviceClient', null],
    ['shared/session/stores/useAuthStore.ts', 'features/take/recording/stores/useRecordingStore', 'shared never imports features'],
    ['shared/kit/Button.tsx', 'app/routes', 'shared never imports app'],
    ['features/home/components/HomeScreen.tsx', 'app/quit/quitApp', 'features never import app'],
    ['features/home/components/HomeScreen.tsx', 'features/home/hooks/useStats', null],
    ['features/take/recording/take.ts', 'features/library/records/records', null],
    ['features/take/recording/take.ts', 'features/library/details/components/RecordingDetailsScreen', 'features/take may use features/library only through a seam (webui/tools/layers.js)'],
    ['features/take/recording/take.ts', 'features/library/recordsOld', 'features/take may use features/library only through a seam (webui/tools/layers.js)'],
    ['app/routes.tsx', 'features/library/details/components/RecordingDetailsScreen', null],
    ['features/home/components/HomeScreen.test.tsx', 'app/routes', null],
    ['test/renderRoutes.tsx', 'app/routes', null],
    ['features/home/components/HomeScreen.tsx', 'test/waits', 'product code never imports test support'],
    ['main.tsx', 'app/startMainWindow', null],
    ['shared/kit/redactSecrets.ts', '../../framework/secret_shapes.json', null],
  ])('%s importing %s: %s', (from, to, problem) => {
    expect(importProblem(from, to)).toBe(problem);
  });
});

describe('the lint rule', () => {
  const lint = (file, code) =>
    new Linter({ configType: 'flat' })
      .verify(code, [{ files: ['**/*.ts'], languageOptions: { parser: tseslint.parser }, plugins: { layers }, rules: { 'layers/one-way': 'error' } }], {
        filename: path.join(srcDir, file),
      })
      .map((m) => m.message);

  it('reports every form of import that points the wrong way, and lets the rest be', () => {
    const code = [
      "import { a } from '../../features/take/recording/take';",
      "import type { B } from '../../app/routes';",
      "export { c } from '../../features/home/x';",
      "export * from '../../features/home/y';",
      "const d = () => import('../../features/home/z');",
      "type E = typeof import('../../features/home/w');",
      "import { f } from './contentAddresses';",
      "import { g } from 'react';",
    ].join('\n');
    expect(lint('shared/kit/x.ts', code)).toEqual([
      'shared never imports features: ../../features/take/recording/take',
      'shared never imports app: ../../app/routes',
      'shared never imports features: ../../features/home/x',
      'shared never imports features: ../../features/home/y',
      'shared never imports features: ../../features/home/z',
      'shared never imports features: ../../features/home/w',
    ]);
  });

  it('lets a feature use another through a seam only', () => {
    expect(lint('features/home/x.ts', "import { r } from '../library/records/records';\nimport { p } from '../library/details/p';")).toEqual([
      'features/home may use features/library only through a seam (webui/tools/layers.js): ../library/details/p',
    ]);
  });
});
