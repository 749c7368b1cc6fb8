// Bringing a script into a project as a user does: the real program in the browser bridge with a
// temporary home, the fake cloud and headless Chromium. Sign in, create a pipeline project, open
// its workspace from the list and the script section; "选择剧本" reads a CRLF text file with a
// preface and three titles (the bridge's dialog responder picks it), whose titles are marked at
// once; "经典优化" sends the text to the cloud; the titles are marked again and the script is
// applied: background plus three parts. Then a part is edited and saved, and part 2 is deleted
// with the rest renumbered and its downstream file cleared; last, a save over a part changed on
// disk asks first and keeps the other text as a copy. axe-core on every screen visited.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openWorkspace, scratchDir, withStudio } from './support.mjs';

const NAME = '猫咪冒险记';
const scratch = scratchDir('quorvel-script-scratch-');
const source = join(scratch, '猫咪剧本.txt');
writeFileSync(
  source,
  ['序章：小镇上住着一只好奇的猫。', '第一集 出发', '小猫离开了家。', '第二集 森林', '小猫走进森林。', '第三集 归来', '小猫回到了家。', ''].join('\r\n'),
);
const answers = join(scratch, 'dialog-answers.json');
writeFileSync(answers, JSON.stringify([source]));
// What the cloud's optimisation answers: the same story, reworded, still with its titles.
const OPTIMISED = [
  '序章：小镇上住着一只非常好奇的猫。',
  '第一集 出发',
  '小猫鼓起勇气离开了家。',
  '第二集 森林',
  '小猫走进了幽深的森林。',
  '第三集 归来',
  '小猫平安回到了家。',
].join('\n');

const listing = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);

await withStudio({
  studio: { env: { QUORVEL_BRIDGE_DIALOG_ANSWERS: answers } },
  signIn: true,
  project: { projectName: NAME },
}, async ({ check, waitUntil, axe, step, page, cloud, project }) => {
  await cloud.control('rules', { taskCode: 'llm_script_optimization', reads: 0, result: { text: OPTIMISED } });

  // A pipeline project, then its workspace from the list.
  const parts = join(project.projectPath, 'assets', 'pre_clipped');
  const downstream = join(project.projectPath, 'assets', 'script');
  const projectCode = project.id.replace(/-/g, '').toUpperCase();
  const workspace = await openWorkspace(page);
  await workspace.getByRole('button', { name: '剧本导入' }).click({ timeout: 30000 });
  await workspace.getByText('暂无分拆剧本文件').waitFor({ timeout: 20000 });
  check(true, 'the script section shows "暂无分拆剧本文件" for a new project');
  await axe(workspace, 'script section, empty');

  // "选择剧本": the picked file's titles are marked at once.
  await workspace.getByRole('button', { name: '选择剧本' }).click();
  const review = workspace.getByRole('dialog', { name: '确认拆分方式' });
  await review.waitFor({ timeout: 20000 });
  const markers = review.getByTestId('script-split-marker');
  await waitUntil('three split markers', async () => (await markers.count()) === 3);
  check((await markers.count()) === 3, 'the three titles are marked with split markers');
  const text = review.getByRole('textbox', { name: '剧本正文' });
  const marked = await text.inputValue();
  check(marked.startsWith('---背景信息---\n序章') && !marked.includes('\r'), 'the preface became the background, line ends are LF');
  await review.getByText('自动分集分拆完成：插入了 3 个分割标记，分出 3 集。').waitFor({ timeout: 5000 });
  check(true, 'the split\'s message is shown');
  await axe(workspace, 'review dialog');

  // "经典优化" in the cloud.
  await review.getByRole('button', { name: /剧本处理/ }).click();
  await review.getByRole('button', { name: '经典优化' }).click();
  await workspace.getByText('剧本经典优化完成', { exact: true }).first().waitFor({ timeout: 30000 });
  check((await text.inputValue()) === OPTIMISED, 'the optimised text replaces the dialog\'s text');
  check((await markers.count()) === 0, 'the optimised text carries no markers');
  await review.getByText('请选择拆分方式').waitFor({ timeout: 5000 });
  check(await review.getByRole('button', { name: '应用到项目' }).isDisabled(), 'Apply waits for a split method again');
  const submits = (await cloud.get('requests?path=/member/task/submit&method=POST')).map((r) => r.json);
  const sent = submits.find((body) => body?.taskCode === 'llm_script_optimization');
  check(Boolean(sent), `the optimisation was submitted with task code llm_script_optimization (${submits.map((b) => b?.taskCode).join(', ')})`);
  check(sent?.projectCode === projectCode, `it names the project code ${projectCode} (${sent?.projectCode})`);
  const message = Buffer.from(String(sent?.inputParams?.userMessage ?? ''), 'base64').toString('utf8');
  check(message === marked && sent?.inputParams?.type === 'chat', 'its userMessage is the Base64 of the dialog\'s text');
  await axe(workspace, 'review dialog after optimisation');

  // By episode title, split, apply.
  await review.getByRole('radio', { name: /按集标题拆分/ }).check();
  await review.getByRole('button', { name: '自动分集分拆' }).click();
  await waitUntil('three split markers again', async () => (await markers.count()) === 3);
  await review.getByRole('button', { name: '应用到项目' }).click();
  await workspace.getByText('已导入 4 个剧本分片').first().waitFor({ timeout: 20000 });
  await review.waitFor({ state: 'detached', timeout: 10000 });
  const expectedParts = [`${NAME}_part01.txt`, `${NAME}_part02.txt`, `${NAME}_part03.txt`, `${NAME}_origin.txt`, `${NAME}_背景信息.txt`].sort();
  check(JSON.stringify(listing(parts)) === JSON.stringify(expectedParts), `the background and three parts are written (${listing(parts).join(', ')})`);
  check(readFileSync(join(parts, `${NAME}_part03.txt`), 'utf8') === '第三集 归来\n小猫平安回到了家。', 'part 03 holds the third episode');
  const list = workspace.getByRole('region', { name: '分拆文件' });
  await list.getByRole('button', { name: new RegExp(`^${NAME}_part03\\.txt`) }).waitFor({ timeout: 10000 });
  const entries = await list.getByRole('listitem').allTextContents();
  check(entries[0]?.startsWith(`${NAME}_背景信息.txt`), `the background file is listed first (${entries[0]})`);
  await axe(workspace, 'script section with parts');
  // The same screen in the dark appearance.
  await workspace.evaluate(() => document.documentElement.classList.add('dark'));
  await axe(workspace, 'script section with parts, dark');
  await workspace.evaluate(() => document.documentElement.classList.remove('dark'));

  // Edit and save part 2.
  await list.getByRole('button', { name: new RegExp(`^${NAME}_part02\\.txt`) }).click();
  const editor = workspace.getByRole('textbox', { name: '剧本内容' });
  await workspace.getByRole('heading', { name: `当前编辑：${NAME}_part02.txt` }).waitFor({ timeout: 5000 });
  const save = workspace.getByRole('button', { name: '保存文件' });
  check(await save.isDisabled(), '"保存文件" is disabled before an edit');
  await editor.press('End');
  await editor.pressSequentially('（改）');
  await save.click();
  await waitUntil('part 02 saved', () => readFileSync(join(parts, `${NAME}_part02.txt`), 'utf8').endsWith('（改）'));
  check(true, 'the edited part 02 is saved');
  await waitUntil('"保存文件" disabled again', () => save.isDisabled());

  // Delete part 2: the rest renumbered, the downstream file of part 2 cleared.
  mkdirSync(downstream, { recursive: true });
  writeFileSync(join(downstream, 'voice_scenes_out_part01.json'), '{"part":1}');
  writeFileSync(join(downstream, 'voice_scenes_out_part02.json'), '{"part":2}');
  await workspace.getByRole('button', { name: '修改分拆' }).click();
  await workspace.getByRole('button', { name: `删除 ${NAME}_part02.txt` }).click();
  await workspace.getByText(`将重命名为：${NAME}_part02.txt`).waitFor({ timeout: 5000 });
  await axe(workspace, 'list in edit mode');
  let confirmation = '';
  workspace.once('dialog', (dialog) => {
    confirmation = dialog.message();
    void dialog.accept();
  });
  await workspace.getByRole('button', { name: '保存修改' }).click();
  await workspace.getByText('已删除 1 个分集，并整理为连续编号。').first().waitFor({ timeout: 20000 });
  check(confirmation.startsWith('确认删除 1 个分集并重新整理编号吗？保存后将保留 2 个连续分集'), `the browser asks first (${confirmation})`);
  const after = listing(parts).filter((n) => n.includes('_part'));
  check(JSON.stringify(after) === JSON.stringify([`${NAME}_part01.txt`, `${NAME}_part02.txt`]), `parts 01 and 02 remain (${after.join(', ')})`);
  check(readFileSync(join(parts, `${NAME}_part02.txt`), 'utf8') === '第三集 归来\n小猫平安回到了家。', 'part 02 now holds the old part 03');
  check(readFileSync(join(parts, `${NAME}_part01.txt`), 'utf8').startsWith('第一集 出发'), 'part 01 is kept');
  check(!existsSync(join(downstream, 'voice_scenes_out_part02.json')), 'the downstream file of part 02 is gone');
  check(existsSync(join(downstream, 'voice_scenes_out_part01.json')), 'the downstream file of part 01 is kept');
  await list.getByRole('button', { name: new RegExp(`^${NAME}_part03\\.txt`) }).waitFor({ state: 'detached', timeout: 10000 });
  check(true, 'the list shows two parts');
  await axe(workspace, 'script section after renumbering');

  // Part 1 open and edited while another program adds a paragraph to it: "保存文件" writes nothing
  // and asks; writing mine over it keeps the other text as a copy beside it, listed.
  const part1 = join(parts, `${NAME}_part01.txt`);
  await list.getByRole('button', { name: new RegExp(`^${NAME}_part01\\.txt`) }).click();
  await workspace.getByRole('heading', { name: `当前编辑：${NAME}_part01.txt` }).waitFor({ timeout: 5000 });
  await editor.press('Control+End');
  await editor.pressSequentially('（我的）');
  const outside = `${readFileSync(part1, 'utf8')}\n别处加的一段。`;
  writeFileSync(part1, outside);
  await save.click();
  const conflict = workspace.getByRole('dialog', { name: '文件已在别处修改' });
  await conflict.waitFor({ timeout: 10000 });
  check(readFileSync(part1, 'utf8') === outside, 'the save wrote nothing over the paragraph added outside');
  await axe(workspace, 'save conflict dialog');
  await conflict.getByRole('button', { name: '用我的内容覆盖' }).click();
  await conflict.waitFor({ state: 'detached', timeout: 10000 });
  await waitUntil('part 01 written with mine', () => readFileSync(part1, 'utf8').endsWith('（我的）'));
  const copies = listing(parts).filter((n) => new RegExp(`^${NAME}_part01\\.on-disk-\\d{8}-\\d{6}\\.txt$`).test(n));
  check(copies.length === 1 && readFileSync(join(parts, copies[0]), 'utf8') === outside, `the text on disk is kept as ${copies.join(', ')}`);
  await list.getByRole('button', { name: new RegExp(`^${copies[0]?.replace(/\./g, '\\.')}`) }).waitFor({ timeout: 10000 });
  check(true, 'the copy is listed beside the part');
});
