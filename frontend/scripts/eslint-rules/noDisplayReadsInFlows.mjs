// quorvel/no-display-reads-in-flows: a run neither uses a display read nor the page's loaded data. A
// run reads what it decides from when it runs, with the readers that fail; what the page loaded, and
// what a display read shows as empty when it could not read it, only decide what is shown.
//
// What is a run:
// - the whole of a module that runs flows (eslint.config.js says which files those are: the rule's
//   default, `flowModule: true`);
// - anywhere else (`flowModule: false`: hooks, components, `model/` code), a function that writes,
//   deletes or moves a project file, or submits a cloud task, or starts a job of a task registry:
//   one that calls a store's `writeProjectTextFile`, `updateProjectJsonFile`, `deleteProjectFiles`,
//   `moveProjectFile`, `copyLocalFileToProject`, `downloadFile`, `writeModuleState`,
//   `importProjectScriptFile` or `processProjectScriptText`, a task client's submitting operation
//   (`submit_task_auto`, `image_auto_generate`, `generate_video_scene_grouping` …: SUBMITS below),
//   or `registry.start(…)`; or that calls such a function, of this module or (where the types are
//   known, as in the lint run) one it imports, or hands it on by name. A function handed to
//   a call as it runs (`items.map(async …)`, `.then(…)`, a queue's step, an immediately called one)
//   is part of the function it stands in; one handed to a hook (`useCallback`, `useEffect`) or bound
//   to a name, a property or a JSX attribute is a function of its own. Everything inside a run is
//   in the run.
//
// What is refused in a run:
// - A display read: any name ending in `ForDisplay` (`readForDisplay`, `context.listForDisplay`,
//   `ns['readForDisplay']`), and a display read imported under another name
//   (`import { readForDisplay as showRead }`). In a flow module it may be used only inside a function
//   that is itself named `…ForDisplay` and does none of the above (a display reader defined beside
//   the reader it wraps, for the page loaders to call); a `…ForDisplay` function that writes,
//   deletes, moves or submits is itself a run and gets no pass.
// - The page's loaded data: the page's state handed to flows (`env.data()`, `current.data()`,
//   `env['data']()`, `env.data(undefined)`: a `data()` call given nothing; `data()` after
//   `const { data } = env` or `const read = env.data`; `env.data.call(env)`), the types and caches
//   that hold it (a name ending in `PageData`, `CachedAssetsPage`, `cachedStoryboardPage`), and,
//   outside the flow modules, a name given it outside the run (`const data = env.data()` in a
//   hook's body, then `data.shots` in its save).
//
// Declaring such a name (a function, a type, an interface member) is no use of it; outside the flow
// modules neither is a run's return type, which says what it gives back rather than what it reads.

import ts from 'typescript';

const DISPLAY = /ForDisplay$/;
const PAGE_DATA = /PageData$|^[Cc]ached\w*Page$/;
const HOOK = /^use[A-Z0-9]/;

// The project store's calls that change project files (services/projects/projectStore.ts), and the
// read-change-write beside it.
const WRITES = new Set([
  'writeProjectTextFile',
  'updateProjectJsonFile',
  'deleteProjectFiles',
  'moveProjectFile',
  'copyLocalFileToProject',
  'downloadFile',
  'writeModuleState',
  'importProjectScriptFile',
  'processProjectScriptText',
]);
// The task client's operations that send a cloud task (services/cloud-tasks/taskService.ts and
// base.ts); its status, health and catalogue calls, uploads and downloads send none.
const SUBMITS = new Set([
  'submit_task_auto',
  'submit_video_task',
  'submit_video_task_result',
  'submit_chat_text_task',
  'submit_chat_text_result',
  'submit_reference_chat_task',
  'submit_character_appearance_desc',
  'submit_assets_desc',
  'submit_identify_character',
  'submit_environment_desc',
  'submit_set_and_props_desc',
  'submit_voice_match',
  'submit_seed_audio_task',
  'scene_split_task',
  'scene_breakdown_import_task',
  'script_split_task',
  'translate_to_eng_task',
  'batch_translate_role_desc_to_eng_task',
  'design_wardrobe',
  'generate_assets_characters',
  'generate_assets_sets',
  'generate_assets_props',
  'generate_assets_handdraw',
  'add_character',
  'add_set',
  'add_prop',
  'generate_video_scene_grouping',
  'optimize_ref2v_prompt',
  'tts_preview_voice',
  'tts_generate_single_voice',
  'tts_generate_task_voice',
  'nanobanana_image_generate',
  'runninghub_image_generate',
  'image_auto_generate',
  'comfy_i2v_generate_video',
  'wan_video_generate_video',
  'comfy_s2v_generate_video',
  's2v_generate_video',
  'kling_s2v_generate_video',
  's2v_detect_faces',
  's2v_match_face',
  'smart_erase_video',
]);
const REGISTRY = /registry/i;

const isFunction = (node) =>
  node.type === 'ArrowFunctionExpression' || node.type === 'FunctionExpression' || node.type === 'FunctionDeclaration';

// An expression as it stands, without the wrappers that do not change it (`a!`, `a as T`, `a?.b`).
const unwrap = (node) => {
  let n = node;
  while (
    n &&
    (n.type === 'ChainExpression' || n.type === 'TSNonNullExpression' || n.type === 'TSAsExpression' || n.type === 'TSSatisfiesExpression')
  )
    n = n.expression;
  return n;
};

// The name a key or a computed property spells out: `a.b`, `a['b']`, `` a[`b`] ``.
const staticName = (node) => {
  if (node?.type === 'Identifier') return node.name;
  if (node?.type === 'Literal' && typeof node.value === 'string') return node.value;
  if (node?.type === 'TemplateLiteral' && node.expressions.length === 0) return node.quasis[0].value.cooked ?? '';
  return '';
};
const keyName = (key) => (key?.type === 'Identifier' ? key.name : typeof key?.value === 'string' ? key.value : '');
const memberName = (member) => (member.computed && member.property.type === 'Identifier' ? '' : staticName(member.property));

const calleeName = (call) => {
  const callee = unwrap(call.callee);
  if (callee?.type === 'Identifier') return callee.name;
  if (callee?.type === 'MemberExpression') return memberName(callee);
  return '';
};

// The name a function is known by: its own, or the binding, property or method that holds it.
const functionName = (fn) => {
  if (fn.id) return fn.id.name;
  const parent = fn.parent;
  if (parent?.type === 'VariableDeclarator' && parent.init === fn) return keyName(parent.id);
  if ((parent?.type === 'Property' || parent?.type === 'MethodDefinition' || parent?.type === 'PropertyDefinition') && parent.value === fn)
    return parent.computed ? '' : keyName(parent.key);
  if (parent?.type === 'AssignmentExpression' && parent.right === fn) {
    const left = parent.left;
    if (left.type === 'Identifier') return left.name;
    if (left.type === 'MemberExpression' && !left.computed) return keyName(left.property);
  }
  return '';
};

const enclosingFunction = (node) => {
  for (let n = node.parent; n; n = n.parent) if (isFunction(n)) return n;
  return null;
};

// A function handed to a call that runs it as part of the caller (`items.map(async …)`, `.then(…)`,
// `new Promise(…)`, an immediately called one); one handed to a hook is the hook's own.
const isInline = (fn) => {
  let node = fn;
  while (node.parent && (node.parent.type === 'TSAsExpression' || node.parent.type === 'TSNonNullExpression')) node = node.parent;
  const parent = node.parent;
  if (parent?.type !== 'CallExpression' && parent?.type !== 'NewExpression') return false;
  if (parent.callee === node) return true;
  return parent.arguments.includes(node) && !HOOK.test(calleeName(parent));
};

// A call given nothing: no arguments, or only `undefined`, `void …` and `...[]`.
const givenNothing = (call) =>
  call.arguments.every(
    (arg) =>
      (arg.type === 'Identifier' && arg.name === 'undefined') ||
      (arg.type === 'UnaryExpression' && arg.operator === 'void') ||
      (arg.type === 'SpreadElement' && arg.argument.type === 'ArrayExpression' && arg.argument.elements.length === 0),
  );

// Where a name is declared or imported rather than used.
const isDeclaration = (identifier) => {
  const parent = identifier.parent;
  switch (parent?.type) {
    case 'FunctionDeclaration':
    case 'FunctionExpression':
    case 'ClassDeclaration':
    case 'TSTypeAliasDeclaration':
    case 'TSInterfaceDeclaration':
      return parent.id === identifier;
    case 'VariableDeclarator':
      return parent.id === identifier;
    case 'ImportSpecifier':
    case 'ImportDefaultSpecifier':
    case 'ImportNamespaceSpecifier':
    case 'ExportSpecifier':
      return true;
    case 'Property':
      return parent.key === identifier && !parent.shorthand && parent.parent?.type === 'ObjectExpression';
    case 'MethodDefinition':
    case 'PropertyDefinition':
    case 'TSPropertySignature':
    case 'TSMethodSignature':
      return parent.key === identifier;
    default:
      return false;
  }
};

// Where a name says what a function gives back (`(): Promise<StoryboardPageData>`): no read of it.
const inReturnType = (node) => {
  for (let child = node, n = node.parent; n; child = n, n = n.parent) {
    if (isFunction(n)) return n.returnType === child;
    if (n.type === 'TSFunctionType' || n.type === 'TSMethodSignature') return false;
  }
  return false;
};

const isInside = (node, outer) => {
  for (let n = node; n; n = n.parent) if (n === outer) return true;
  return false;
};

const findVariable = (scope, name) => {
  for (let s = scope; s; s = s.upper) {
    const variable = s.set.get(name);
    if (variable) return variable;
  }
  return null;
};

// The same judgement over the TypeScript tree of a function another module defines, for a call
// that reaches it through an import. Each function is judged once per lint run.
const tsRuns = new WeakMap();

const tsStrip = (node) => {
  let n = node;
  while (n && (ts.isParenthesizedExpression(n) || ts.isNonNullExpression(n) || ts.isAsExpression(n) || ts.isSatisfiesExpression(n)))
    n = n.expression;
  return n;
};

const tsName = (node) => {
  const n = tsStrip(node);
  if (!n) return '';
  if (ts.isIdentifier(n)) return n.text;
  if (ts.isPropertyAccessExpression(n)) return n.name.text;
  if (ts.isElementAccessExpression(n) && ts.isStringLiteralLike(n.argumentExpression)) return n.argumentExpression.text;
  return '';
};

const tsIsFunction = (node) =>
  ts.isArrowFunction(node) || ts.isFunctionExpression(node) || ts.isFunctionDeclaration(node) || ts.isMethodDeclaration(node);

// A function held by a declaration: its own body, a bound function, or the one `useCallback` keeps.
const tsHeldFunction = (declaration) => {
  if (!declaration) return null;
  if ((ts.isFunctionDeclaration(declaration) || ts.isMethodDeclaration(declaration)) && declaration.body) return declaration;
  const init = ts.isVariableDeclaration(declaration) || ts.isPropertyAssignment(declaration) ? tsStrip(declaration.initializer) : null;
  if (!init) return null;
  if (ts.isArrowFunction(init) || ts.isFunctionExpression(init)) return init;
  if (ts.isCallExpression(init) && tsName(init.expression) === 'useCallback') {
    const kept = tsStrip(init.arguments[0]);
    if (kept && (ts.isArrowFunction(kept) || ts.isFunctionExpression(kept))) return kept;
  }
  return null;
};

const tsFunctionAt = (checker, expression) => {
  const n = tsStrip(expression);
  const at = n && ts.isPropertyAccessExpression(n) ? n.name : n;
  if (!at || !(ts.isIdentifier(at) || ts.isPrivateIdentifier(at))) return null;
  let symbol = checker.getSymbolAtLocation(at);
  if (symbol && symbol.flags & ts.SymbolFlags.Alias) symbol = checker.getAliasedSymbol(symbol);
  const declaration = symbol?.valueDeclaration ?? symbol?.declarations?.[0];
  if (!declaration || declaration.getSourceFile().isDeclarationFile) return null;
  return tsHeldFunction(declaration);
};

const tsIsInline = (fn) => {
  let node = fn;
  while (node.parent && (ts.isParenthesizedExpression(node.parent) || ts.isAsExpression(node.parent))) node = node.parent;
  const parent = node.parent;
  if (!parent || !(ts.isCallExpression(parent) || ts.isNewExpression(parent))) return false;
  if (parent.expression === node) return true;
  return (parent.arguments ?? []).includes(node) && !HOOK.test(tsName(parent.expression));
};

const tsIsRunCall = (call) => {
  const name = tsName(call.expression);
  if (WRITES.has(name) || SUBMITS.has(name)) return true;
  const callee = tsStrip(call.expression);
  return name === 'start' && ts.isPropertyAccessExpression(callee) && REGISTRY.test(callee.expression.getText());
};

const tsIsRun = (checker, fn) => {
  if (tsRuns.has(fn)) return tsRuns.get(fn);
  tsRuns.set(fn, false);
  let run = false;
  const visit = (node) => {
    if (run) return;
    if (node !== fn && tsIsFunction(node) && !tsIsInline(node)) return;
    if (ts.isCallExpression(node)) {
      if (tsIsRunCall(node)) run = true;
      else {
        const called = tsFunctionAt(checker, node.expression);
        if (called && tsIsRun(checker, called)) run = true;
        else if (!HOOK.test(tsName(node.expression)))
          for (const arg of node.arguments) {
            const handed = ts.isIdentifier(arg) ? tsFunctionAt(checker, arg) : null;
            if (handed && tsIsRun(checker, handed)) run = true;
          }
      }
    }
    if (!run) ts.forEachChild(node, visit);
  };
  if (fn.body) visit(fn.body);
  tsRuns.set(fn, run);
  return run;
};

export default {
  meta: {
    type: 'problem',
    docs: { description: 'A run uses a display read or the page’s loaded data' },
    schema: [{ type: 'object', properties: { flowModule: { type: 'boolean' } }, additionalProperties: false }],
    messages: {
      display:
        '`{{name}}` is a display read: what it could not read shows as empty. A run (a flow module, or a function that ' +
        'writes, deletes, moves or submits a task) reads what it decides from when it runs, with the readers that fail ' +
        '(readProjectJsonFile, readProjectTextIfThere, the store’s own calls); a display reader is named …ForDisplay, ' +
        'only reads, and is called by the page loaders.',
      pageData:
        '`{{what}}` is the page’s loaded data. A run reads what it writes, deletes or pays for from when it runs, ' +
        'never from what the page loaded; take only what the user chose (an id, a name) from the page.',
    },
  },
  create(context) {
    const flowModule = context.options[0]?.flowModule ?? true;
    const { sourceCode } = context;
    const services = sourceCode.parserServices;
    const checker = services?.program && services.esTreeNodeToTSNodeMap ? services.program.getTypeChecker() : null;

    // A call of a function defined in another module that is a run, or that hands one on by name.
    const reachesRun = (call) => {
      const local = services.esTreeNodeToTSNodeMap.get(call);
      if (!local || !ts.isCallExpression(local)) return false;
      const here = local.getSourceFile();
      const other = (fn) => fn && fn.getSourceFile() !== here && tsIsRun(checker, fn);
      if (other(tsFunctionAt(checker, local.expression))) return true;
      if (HOOK.test(tsName(local.expression))) return false;
      return local.arguments.some((arg) => ts.isIdentifier(arg) && other(tsFunctionAt(checker, arg)));
    };

    // Local names of display reads imported under another name (`import { readForDisplay as showRead }`).
    const displayAliases = new Set();
    // What the run set is built from, and what is judged once it is known.
    const runCalls = [];
    const localCalls = [];
    const found = [];

    const runs = new Set();
    const markRun = (node) => {
      let changed = false;
      for (let fn = enclosingFunction(node); fn; fn = enclosingFunction(fn)) {
        if (!runs.has(fn)) {
          runs.add(fn);
          changed = true;
        }
        if (!isInline(fn)) break;
      }
      return changed;
    };
    const inRun = (node) => {
      for (let n = node.parent; n; n = n.parent) if (runs.has(n)) return true;
      return false;
    };
    const insideDisplayReader = (node) => {
      for (let n = node.parent; n; n = n.parent) if (isFunction(n) && DISPLAY.test(functionName(n))) return true;
      return false;
    };

    // The function a name given to or called by a call stands for, when this module defines it.
    const localFunction = (identifier) => {
      const variable = findVariable(sourceCode.getScope(identifier), identifier.name);
      const definition = variable?.defs[0];
      if (!definition) return null;
      if (definition.node.type === 'FunctionDeclaration') return definition.node;
      if (definition.node.type === 'VariableDeclarator') {
        const init = unwrap(definition.node.init);
        if (init?.type === 'CallExpression' && calleeName(init) === 'useCallback') {
          const kept = unwrap(init.arguments[0]);
          return kept && isFunction(kept) ? kept : null;
        }
        return init && isFunction(init) ? init : null;
      }
      return null;
    };

    // A binding that holds the page's data function: `{ data }` / `{ data: read }` taken out of an
    // object, or a name given `x.data`.
    const holdsPageData = (identifier) => {
      if (identifier.name === 'data') return true;
      const variable = findVariable(sourceCode.getScope(identifier), identifier.name);
      for (const definition of variable?.defs ?? []) {
        let bound = definition.name;
        if (bound.parent?.type === 'AssignmentPattern' && bound.parent.left === bound) bound = bound.parent;
        const parent = bound.parent;
        if (
          parent?.type === 'Property' &&
          parent.value === bound &&
          parent.parent?.type === 'ObjectPattern' &&
          staticName(parent.key) === 'data'
        )
          return true;
        if (definition.node.type === 'VariableDeclarator' && definition.node.id === definition.name) {
          const init = unwrap(definition.node.init);
          if (init?.type === 'MemberExpression' && memberName(init) === 'data') return true;
        }
      }
      return false;
    };

    // Names given the page's data outside a run (`const data = env.data()` in a hook's body), for
    // the runs that use them.
    const heldPageData = [];
    const isPageDataCall = (node) => {
      let n = unwrap(node);
      if (n?.type === 'AwaitExpression') n = unwrap(n.argument);
      if (n?.type !== 'CallExpression') return false;
      const name = calleeName(n);
      return PAGE_DATA.test(name) || (name === 'data' && unwrap(n.callee).type === 'MemberExpression' && givenNothing(n));
    };

    const display = (node, name) => found.push({ node, kind: 'display', data: { name } });
    const pageData = (node, what) => found.push({ node, kind: 'pageData', data: { what } });

    return {
      VariableDeclarator(declarator) {
        if (!flowModule && declarator.init && isPageDataCall(declarator.init)) heldPageData.push(declarator);
      },
      ImportSpecifier(specifier) {
        const imported = staticName(specifier.imported);
        if (DISPLAY.test(imported) && !DISPLAY.test(specifier.local.name)) displayAliases.add(specifier.local.name);
      },
      Identifier(identifier) {
        const { name } = identifier;
        if (isDeclaration(identifier)) return;
        if (DISPLAY.test(name) || displayAliases.has(name)) display(identifier, name);
        else if (PAGE_DATA.test(name)) pageData(identifier, name);
      },
      MemberExpression(member) {
        if (!member.computed || member.property.type === 'Identifier') return;
        const name = staticName(member.property);
        if (DISPLAY.test(name)) display(member.property, name);
      },
      CallExpression(call) {
        const name = calleeName(call);
        const callee = unwrap(call.callee);
        if (WRITES.has(name) || SUBMITS.has(name)) runCalls.push(call);
        else if (name === 'start' && callee.type === 'MemberExpression' && REGISTRY.test(sourceCode.getText(callee.object)))
          runCalls.push(call);
        else if (checker && reachesRun(call)) runCalls.push(call);
        if (callee.type === 'Identifier') localCalls.push({ call, identifier: callee });
        if (!HOOK.test(name)) for (const arg of call.arguments) if (arg.type === 'Identifier') localCalls.push({ call, identifier: arg });

        // The page's data: `x.data()`, `x['data']()`, `data()` after taking it out, `x.data.call(x)`.
        if (callee.type === 'MemberExpression' && name === 'data' && givenNothing(call)) {
          pageData(call, sourceCode.getText(call));
        } else if (callee.type === 'Identifier' && givenNothing(call) && holdsPageData(callee)) {
          pageData(call, sourceCode.getText(call));
        } else if (callee.type === 'MemberExpression' && ['call', 'apply', 'bind'].includes(name)) {
          const held = unwrap(callee.object);
          if (held?.type === 'MemberExpression' && memberName(held) === 'data') pageData(call, sourceCode.getText(call));
        }
      },
      'Program:exit'() {
        for (const call of runCalls) markRun(call);
        // A call of this module's own run makes its caller one, until nothing more changes.
        for (let changed = true; changed;) {
          changed = false;
          for (const { call, identifier } of localCalls) {
            const fn = localFunction(identifier);
            if (fn && runs.has(fn) && markRun(call)) changed = true;
          }
        }
        // A run that uses a name the page's data was given outside it.
        for (const declarator of heldPageData)
          for (const variable of sourceCode.getDeclaredVariables(declarator))
            for (const reference of variable.references) {
              const used = reference.identifier;
              if (reference.init || !inRun(used)) continue;
              let declaredInRun = false;
              for (let n = used.parent; n && !declaredInRun; n = n.parent) if (runs.has(n) && isInside(declarator, n)) declaredInRun = true;
              if (!declaredInRun) found.push({ node: used, kind: 'pageData', data: { what: used.name } });
            }
        for (const { node, kind, data } of found) {
          const refused =
            kind === 'display'
              ? flowModule
                ? inRun(node) || !insideDisplayReader(node)
                : inRun(node)
              : flowModule || (inRun(node) && !inReturnType(node));
          if (refused) context.report({ node, messageId: kind, data });
        }
      },
    };
  },
};
