// The whole way from the sign-in page to a merged episode, as a new user goes it on the screens:
// every click, fill and key press is counted, every stage timed (the accessibility checks left
// out of its time), and each stage waits for the state that ends it. Used by the CI flow
// (./whole_episode.e2e.mjs) and by anyone who wants to drive a studio started by hand, as the
// README's local trial starts it.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { choose, probe } from './clipsSeed.mjs';

export const PROJECT_NAME = '雾港夜话';

// A short script as a user writes one: a title, the place, the cast and a prop, then ten lines
// long enough for a shot of 5 s each, so the episode makes two groups and two clips.
export const SCRIPT = [
  '第一集 雾港',
  '场景：旧码头',
  '人物：林舟、沈月',
  '道具：铜怀表',
  '旁白：雾气笼罩着旧码头，远处的灯塔在夜色里一闪一闪地亮着',
  '林舟：你终于来了，我在这冷风里整整等了你一个晚上',
  '沈月：路上有人跟着我，我绕了好几条小巷才甩掉他们',
  '林舟：东西带来了吗，那只铜怀表可是我们唯一的线索',
  '沈月：就在这里，表盖里面刻着一行谁也看不懂的小字',
  '林舟：这是父亲的笔迹，他一定在里面留下了什么秘密',
  '旁白：远处传来汽笛声，一艘没有灯火的货船正慢慢靠岸',
  '沈月：快走吧，他们的人马上就要追到码头上来了',
  '',
].join('\n');

/** The files of a folder whose names match, sorted ([] when it is missing). */
export const filesIn = (dir, pattern) => (existsSync(dir) ? readdirSync(dir).filter((name) => pattern.test(name)).sort() : []);

/** The project folder the studio made under `<home>/projects` (the one holding project_config.json). */
export function projectFolder(home) {
  const root = join(home, 'projects');
  const found = filesIn(root, /./).find((name) => existsSync(join(root, name, 'project_config.json')));
  return found ? join(root, found) : null;
}

/**
 * Drives the chain on `page`, the studio's main window showing the sign-in page. `home` is the
 * studio's home (QUORVEL_TEST_HOME); `nextWindow(timeout)` answers the next window the browser
 * opens; `checks` are support's checker() (`check`, `waitUntil`, `axe`) and `step` names the step
 * running. The script comes in through "选择剧本" (the open dialog answers with the script file)
 * or, with `scriptInput: 'text'`, is typed into "输入文字". Answers {actions, stages: [[name,
 * seconds]], root (the project folder), clips: [{name, seconds}], episode (EP01.mp4's path)},
 * or null when the project folder never came.
 */
export async function driveWholeEpisode({ page, home, nextWindow, checks, step = () => undefined, scriptInput = 'dialog' }) {
  const { check, waitUntil } = checks;
  let actions = 0;
  const act = {
    async click(locator) {
      actions += 1;
      await locator.click();
    },
    async fill(locator, value) {
      actions += 1;
      await locator.fill(value);
    },
    async check(locator) {
      actions += 1;
      await locator.check();
    },
    async choose(scope, where, name, option) {
      actions += 2; // the list opened, the option picked
      await choose(scope, where, name, option);
    },
  };
  const stages = [];
  let current = null;
  let axeSeconds = 0;
  const stage = (name) => {
    const now = Date.now();
    if (current) stages.push([current.name, (now - current.start) / 1000 - axeSeconds]);
    current = name ? { name, start: now } : null;
    axeSeconds = 0;
    if (name) step(name);
  };
  const axe = async (where, what) => {
    const start = Date.now();
    await checks.axe(where, what);
    axeSeconds += (Date.now() - start) / 1000;
  };
  const toastSeen = (scope, text) => scope.locator('[data-sonner-toast]').filter({ hasText: text }).first();

  // ---- sign in: any name and password ----
  stage('sign in');
  await page.getByRole('heading', { name: '登录', exact: true }).waitFor({ timeout: 60000 });
  await axe(page, 'sign-in page');
  await act.fill(page.getByLabel('账号', { exact: true }), 'newcomer');
  await act.fill(page.getByLabel('密码', { exact: true }), 'any-password');
  await act.check(page.getByRole('checkbox', { name: '我已阅读并同意用户协议和隐私政策' }));
  await act.click(page.getByRole('button', { name: '登录', exact: true }));
  await page.getByText('还没有项目').waitFor({ timeout: 30000 });
  await axe(page, 'empty project list');

  // ---- the project form: the pipeline flow, a style, a name ----
  stage('project form');
  await act.click(page.getByRole('button', { name: '新建第一个项目' }));
  const form = page.getByRole('dialog', { name: '新建项目' });
  await form.waitFor({ timeout: 15000 });
  const pipeline = form.getByRole('radio', { name: /精品流程--流水线模式/ });
  await pipeline.waitFor({ timeout: 30000 });
  await act.click(pipeline);
  await act.click(form.getByRole('radio', { name: /Ink/ }));
  await act.fill(form.getByLabel('项目名称'), PROJECT_NAME);
  await axe(page, 'project form');
  const workspaceOpened = nextWindow(60000);
  await act.click(form.getByRole('button', { name: '创建项目' }));
  // Creating the project opens its workspace.
  const workspace = await workspaceOpened;
  const nav = workspace.getByRole('navigation', { name: '项目模块' });
  await nav.waitFor({ timeout: 60000 });
  const root = projectFolder(home);
  if (!check(root !== null, `the project folder is made under the home (${root})`)) return null;
  const at = (relative) => join(root, relative);
  const section = (name) => act.click(nav.getByRole('button', { name }));

  // ---- the script ----
  stage('script import');
  await section('剧本导入');
  await workspace.getByText('暂无分拆剧本文件').waitFor({ timeout: 30000 });
  await axe(workspace, 'script section, empty');
  let review;
  if (scriptInput === 'text') {
    await act.click(workspace.getByRole('button', { name: '输入文字' }));
    review = workspace.getByRole('dialog', { name: '输入剧本' });
    await review.waitFor({ timeout: 30000 });
    await act.fill(review.getByRole('textbox', { name: '剧本正文' }), SCRIPT);
    await act.choose(review, workspace, '拆分方式', '按集标题拆分');
    await act.click(review.getByRole('button', { name: '自动分集分拆' }));
  } else {
    await act.click(workspace.getByRole('button', { name: '选择剧本' }));
    review = workspace.getByRole('dialog', { name: '确认拆分方式' });
    await review.waitFor({ timeout: 30000 });
  }
  // The episode title is marked as the start of EP01.
  await waitUntil('the title marked', async () => (await review.getByTestId('script-split-marker').count()) === 1, 30000);
  await axe(workspace, 'split review dialog');
  await act.click(review.getByRole('button', { name: '应用到项目' }));
  await review.waitFor({ state: 'detached', timeout: 30000 });
  const parts = filesIn(at('assets/pre_clipped'), /_part\d+\.txt$/);
  check(parts.join() === `${PROJECT_NAME}_part01.txt`, `the script is one part (${parts.join(', ')})`);
  await axe(workspace, 'script section with its part');

  // ---- assets: identified from the script, then their pictures ----
  stage('assets');
  await section('资产生成');
  const panel = workspace.getByRole('region', { name: '资产操作' });
  await panel.waitFor({ timeout: 30000 });
  await axe(workspace, 'assets page before identification');
  await act.click(panel.getByRole('button', { name: '识别全部' }));
  await toastSeen(workspace, '资产识别完成').waitFor({ timeout: 120000 });
  const generateAll = panel.getByRole('button', { name: '生成全部' });
  await waitUntil('"生成全部" enabled', () => generateAll.isEnabled(), 60000);
  await act.click(generateAll);
  await toastSeen(workspace, '资产图生成完成').waitFor({ timeout: 240000 });
  const pictures = ['characters', 'scene', 'props'].flatMap((dir) => filesIn(at(`assets/${dir}`), /\.(png|jpg)$/));
  check(
    ['林舟', '沈月', '旧码头', '铜怀表'].every((name) => pictures.some((file) => file.includes(name))),
    `the script's characters, scene and prop have their pictures (${pictures.join(', ')})`,
  );
  await axe(workspace, 'assets page with pictures');

  // ---- storyboard ----
  stage('storyboard');
  await section('分镜生成');
  const storyboard = workspace.getByTestId('storyboard-page');
  await storyboard.waitFor({ timeout: 30000 });
  const split = storyboard.getByRole('button', { name: '开始拆分', exact: true });
  await waitUntil('"开始拆分" enabled', () => split.isEnabled(), 60000);
  await axe(workspace, 'storyboard page before the storyboard');
  await act.click(split);
  await waitUntil('the storyboard written', () => existsSync(at('assets/script/voice_scenes_out_part01.json')), 120000);
  await waitUntil('the shot cards', async () => (await storyboard.locator('[data-testid="shot-card"]').count()) > 0, 60000);
  await axe(workspace, 'storyboard page with the storyboard');

  // ---- grouping ----
  stage('grouping');
  await section('视频片段生成');
  await workspace.getByText('分组列表', { exact: true }).first().waitFor({ timeout: 60000 });
  await axe(workspace, 'video clips section before grouping');
  const groupButton = workspace.getByRole('button', { name: 'AI 帮我分组', exact: true });
  await waitUntil('"AI 帮我分组" enabled', () => groupButton.isEnabled(), 60000);
  await act.click(groupButton);
  await toastSeen(workspace, 'AI 分组已保存并自动生效').waitFor({ timeout: 120000 });
  check(existsSync(at('assets/script/video_group_part01.json')), 'the group file of EP01 is written');
  await axe(workspace, 'video clips section with groups');

  // ---- clips ----
  stage('clips');
  const start = workspace.getByRole('button', { name: '开始生成', exact: true });
  await waitUntil('"开始生成" enabled', () => start.isEnabled(), 60000);
  await act.click(start);
  await toastSeen(workspace, '视频片段生成完成').waitFor({ timeout: 300000 });
  const clips = filesIn(at('output/videos/EP01'), /\.mp4$/).map((name) => ({ name, seconds: probe(at(`output/videos/EP01/${name}`))?.duration ?? 0 }));
  check(clips.length > 0 && clips.every((clip) => clip.seconds > 0), `EP01's clips are written (${clips.map((c) => `${c.name} ${c.seconds} s`).join(', ')})`);
  await axe(workspace, 'video clips section with clips');

  // ---- composition ----
  stage('composition');
  await section('视频片段合成');
  const composition = workspace.getByRole('main', { name: '视频片段合成' });
  await workspace.getByText(/^找到 \d+ 个视频文件，共 1 集，已合成 0 集$/).waitFor({ timeout: 60000 });
  await axe(workspace, 'composition section');
  await act.click(composition.getByRole('button', { name: '开始合成', exact: true }));
  await toastSeen(workspace, '视频合成完成：1/1 集').waitFor({ timeout: 300000 });
  stage(null);
  await axe(workspace, 'composition section with EP01 merged');

  return { actions, stages, root, clips, episode: at('output/merged_videos/EP01.mp4'), workspace };
}
