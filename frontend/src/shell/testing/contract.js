// What every page interface must do, the fake as much as the real shell: the fake's tests run
// it under Vitest, and the end-to-end suite runs the same function in Chromium against the
// browser bridge (it is passed there as source text, so it must not reach anything outside
// itself). It expects a page in the window "main", whose own command get_init_error answers
// null and which is not granted plugin:window|set_size.
export async function runShellContract(shell) {
  const results = [];
  const outcome = (promise) =>
    promise.then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    );
  const check = (name, ok, got) => results.push({ name, ok: Boolean(ok), got: JSON.stringify(got) });
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  check('label', shell.metadata.currentWindow.label === 'main', shell.metadata.currentWindow.label);

  const own = await outcome(shell.invoke('get_init_error', {}));
  check('own command answers', own.ok && own.value === null, own);

  const refused = await outcome(shell.invoke('plugin:window|set_size', { value: { Logical: { width: 10, height: 10 } } }));
  check(
    'refused by label',
    !refused.ok && refused.error === 'Command plugin:window|set_size not allowed by ACL',
    refused,
  );

  const unknown = await outcome(shell.invoke('no_such_command', {}));
  check('unknown command', !unknown.ok && unknown.error === 'Command no_such_command not found', unknown);

  const heard = [];
  const unlisten = await shell.listen('contract-event', (e) => heard.push(e));
  await shell.emit('contract-event', { n: 1, text: '<b>中文</b>' });
  for (let i = 0; i < 50 && heard.length === 0; i += 1) await wait(20);
  const first = heard[0];
  check(
    'emit reaches the listener',
    heard.length === 1 && first.event === 'contract-event' && typeof first.id === 'number' &&
      first.payload.n === 1 && first.payload.text === '<b>中文</b>',
    heard,
  );

  await unlisten();
  await shell.emit('contract-event', { n: 2 });
  await wait(200);
  check('nothing after unlisten', heard.length === 1, heard);

  return results;
}
