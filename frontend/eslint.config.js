// Lint for the page: typescript-eslint's type-aware recommended rules, the rules of hooks and
// exhaustive effect dependencies (a missing dependency is a stale value), and jsx-a11y. `ctest`
// runs it (frontend_eslint) and any finding fails; a rule that is wrong for this code is turned
// off here with its reason.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import jsxA11y from 'eslint-plugin-jsx-a11y';
import globals from 'globals';
import eslintComments from '@eslint-community/eslint-plugin-eslint-comments';
import noFailureAsValue from './scripts/eslint-rules/noFailureAsValue.mjs';
import noDisplayReadsInFlows from './scripts/eslint-rules/noDisplayReadsInFlows.mjs';

// The failure handlers that turn a failure into a value without telling the user, and the display
// reads and page data in modules that run flows (each rule's file says what it flags and what it
// lets through).
const quorvel = { rules: { 'no-failure-as-value': noFailureAsValue, 'no-display-reads-in-flows': noDisplayReadsInFlows } };

const testFiles = [
  'src/**/*.test.{ts,tsx}',
  'src/**/*Testkit.{ts,tsx}',
  'src/**/*TestHarness.tsx',
  'src/**/testkit.tsx',
  'src/test/**',
  'src/**/testing/**',
  'src/**/integration/**',
];

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'vitest.integration.config.ts', 'eslint.config.js'] },
  {
    // The build and check scripts and the lint's own rules, run by Node.
    files: ['scripts/**/*.mjs'],
    extends: [js.configs.recommended],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node } },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  {
    files: ['src/**/*.{ts,tsx}', 'vite.config.ts'],
    extends: [js.configs.recommended, ...tseslint.configs.recommendedTypeChecked, jsxA11y.flatConfigs.recommended],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser },
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // Props and controllers declare their callbacks in method syntax, but every one is a closure
      // (no class method is passed on), so there is no `this` to lose.
      '@typescript-eslint/unbound-method': 'off',
      // `async` without `await` is how a function meets a Promise-returning interface and turns a
      // throw into a rejection; the fakes of the native side are made of them.
      '@typescript-eslint/require-await': 'off',
      // Values read from project JSON and cloud replies are `unknown` and stringified on purpose
      // (a number or a string may stand in either place); objects never reach these calls.
      '@typescript-eslint/no-base-to-string': 'off',
      // File-name and path checks match control characters on purpose.
      'no-control-regex': 'off',
      // A leading underscore marks a binding kept for its position or dropped from a rest copy (as tsc's noUnused* allow).
      '@typescript-eslint/no-unused-vars': [
        'error',
        {
          argsIgnorePattern: '^_',
          varsIgnorePattern: '^_',
          destructuredArrayIgnorePattern: '^_',
          caughtErrorsIgnorePattern: '^_',
          ignoreRestSiblings: true,
        },
      ],
      // The studio plays the user's own generated audio and video, which carry no caption track.
      'jsx-a11y/media-has-caption': 'off',
      // Focusable on purpose: scroll regions (so the keyboard can scroll them), an icon that carries
      // a tooltip, a project card that opens on Enter, and the focus trap's guards.
      'jsx-a11y/no-noninteractive-tabindex': 'off',
      // Containers hear keys and clicks that bubble from their controls (arrow keys between list
      // items, Escape in a viewer, drag-scrolling a strip); axe checks the screens end to end.
      'jsx-a11y/no-noninteractive-element-interactions': 'off',
      'jsx-a11y/no-static-element-interactions': 'off',
      // A combobox's options are pointed to by aria-activedescendant while focus stays in its text field.
      'jsx-a11y/interactive-supports-focus': 'off',
      // A radio card's label text sits two spans deep.
      'jsx-a11y/label-has-associated-control': ['error', { depth: 3 }],
    },
  },
  {
    // A handler that answers a failure with "nothing there" hides it from what comes next; each
    // one that stays says why on its disable comment, whose reason is required.
    files: ['src/**/*.{ts,tsx}'],
    ignores: testFiles,
    plugins: { '@eslint-community/eslint-comments': eslintComments, quorvel },
    rules: {
      'quorvel/no-failure-as-value': 'error',
      '@eslint-community/eslint-comments/require-description': ['error', { ignore: [] }],
    },
  },
  {
    // Everywhere else (hooks, components, model code) a function that writes, deletes or moves a
    // project file, submits a cloud task or starts a registered job is a run, judged as the flow
    // modules are; the block below, later, judges those modules whole.
    files: ['src/**/*.{ts,tsx}'],
    ignores: testFiles,
    plugins: { quorvel },
    rules: { 'quorvel/no-display-reads-in-flows': ['error', { flowModule: false }] },
  },
  {
    // Modules that run flows: the services and every screen family's `data/` folders, but for the
    // page's own side (its loaders, its state and session, its display reads, hooks and barrels).
    // What the page loaded and what a display read shows as empty only decide what is shown.
    files: ['src/services/**/*.ts', 'src/screens/**/data/**/*.ts'],
    ignores: [...testFiles, '**/load*.ts', '**/*Load.ts', '**/page*.ts', '**/display*.ts', '**/use*.ts', '**/index.ts'],
    plugins: { quorvel },
    // The option is spelled out: a severity alone would keep the block above's `flowModule: false`.
    rules: { 'quorvel/no-display-reads-in-flows': ['error', { flowModule: true }] },
  },
  {
    files: testFiles,
    rules: {
      // The native side rejects with its error text as a plain string; the fakes do the same.
      '@typescript-eslint/only-throw-error': 'off',
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
      // Tests read recorded calls (`mock.calls`) and parsed JSON, which are untyped by nature.
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-argument': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
    },
  },
);
