// Which folder of the page may import which (docs: the front-end layout). Paths are matched
// from a "src/" segment so the deliberately wrong fixture under scripts/ is judged by the same
// rules. Tests may compose anything and are left out.
const src = '(^|/)src/';

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'no-circular',
      severity: 'error',
      comment: 'A cycle makes start-up order depend on which module happens to load first.',
      from: {},
      to: { circular: true },
    },
    {
      name: 'app-only-from-main',
      severity: 'error',
      comment: 'app/ is the root: nothing but main.tsx imports it.',
      from: { path: src, pathNot: [`${src}main\\.tsx$`, `${src}app/`] },
      to: { path: `${src}app/` },
    },
    {
      name: 'screens-not-to-app',
      severity: 'error',
      from: { path: `${src}screens/` },
      to: { path: `${src}app/` },
    },
    {
      name: 'screen-families-through-index',
      severity: 'error',
      comment: 'Another screen family is reached only through its index.ts.',
      from: { path: `${src}screens/([^/]+)/` },
      to: { path: `${src}screens/`, pathNot: [`${src}screens/$2/`, `${src}screens/[^/]+/index\\.tsx?$`] },
    },
    {
      name: 'services-only-shell-lib-services',
      severity: 'error',
      comment: 'services/ import shell/, lib/ and other services, never screens, ui, i18n or app.',
      from: { path: `${src}services/` },
      to: { path: `${src}(screens|ui|i18n|app)/` },
    },
    {
      name: 'i18n-only-edition-lib',
      severity: 'error',
      comment: 'The texts know the edition profile (region and language keys) and nothing else of the studio.',
      from: { path: `${src}i18n/` },
      to: { path: `${src}(screens|ui|app|shell)/|${src}services/(?!edition/)` },
    },
    {
      name: 'shell-stands-alone',
      severity: 'error',
      comment: 'shell/ is the page interface; it uses at most lib/.',
      from: { path: `${src}shell/` },
      to: { path: `${src}(screens|services|ui|i18n|app)/` },
    },
    {
      name: 'lib-and-ui-know-nothing-of-the-studio',
      severity: 'error',
      comment: 'lib/ and ui/ are general helpers and primitives.',
      from: { path: `${src}(lib|ui)/` },
      to: { path: `${src}(screens|services|shell|i18n|app)/` },
    },
    {
      name: 'lib-not-to-ui',
      severity: 'error',
      from: { path: `${src}lib/` },
      to: { path: `${src}ui/` },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: ['\\.test\\.tsx?$', `${src}test/`, 'node_modules'] },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js', '.json'] },
  },
};
