// Notifications and the update offer as a user meets them: the real program in the browser
// bridge with its update endpoint on the fake cloud (QUORVEL_UPDATER_ENDPOINT), a temporary home,
// headless Chromium. The bell shows unread news; opening an announcement marks it read; a
// pushed notification raises the toast whose button opens its tab; the header offers 3.4.0;
// a task still running in the cloud holds the install back; once it ended the install fails on
// the package's signature and nothing is saved. axe-core on every screen visited.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { withStudio } from './support.mjs';

// Every folder of that name under the home, with what it holds.
function foldersNamed(dir, name, out = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (!entry.isDirectory()) continue;
    const path = join(dir, entry.name);
    if (entry.name === name) out.push(path);
    foldersNamed(path, name, out);
  }
  return out;
}

await withStudio({
  studio: { env: async ({ cloud }) => ({ QUORVEL_UPDATER_ENDPOINT: (await cloud.get('update')).manifestUrl }) },
  signIn: true,
}, async ({ check, waitUntil, axe, step, page, cloud, studio }) => {
  // Unread news: the red dot; an opened announcement is marked read.
  await page.getByTestId('notification-unread-dot').waitFor({ timeout: 20000 });
  check(true, 'the bell shows a red dot for unread news');
  await page.getByRole('button', { name: '通知中心' }).click();
  const centre = page.getByRole('dialog', { name: '通知中心' });
  await centre.waitFor({ timeout: 10000 });
  await centre.getByRole('tab', { name: '公告' }).click();
  await centre.getByRole('button', { name: /未读/ }).first().click({ timeout: 15000 });
  await waitUntil('an announcement marked read', async () =>
    (await cloud.get('requests?path=/member/announcement/*')).some((r) => r.method === 'POST' && r.path.endsWith('/read')),
  );
  check(true, 'opening an announcement marks it read');
  await axe(page, 'notification centre');
  await centre.getByRole('button', { name: '关闭' }).first().click();

  // A pushed notification: the toast, and its button opens the notifications tab.
  await waitUntil('the live stream open', async () => (await cloud.get('sse')).open > 0, 20000);
  await cloud.control('notifications', { title: '新功能上线', content: '试试自由生成。' });
  await page.getByText('收到 1 条新通知').waitFor({ timeout: 20000 });
  check(true, 'a pushed notification shows "收到 1 条新通知"');
  await page.getByRole('button', { name: '查看通知' }).click();
  const tab = page.getByRole('dialog', { name: '通知中心' }).getByRole('tab', { name: '通知' });
  await waitUntil('the notifications tab selected', async () => (await tab.getAttribute('aria-selected')) === 'true');
  check(true, '"查看通知" opens the notifications tab');
  await page.getByRole('dialog', { name: '通知中心' }).getByRole('button', { name: '关闭' }).first().click();

  // The update offer.
  const offer = page.getByRole('button', { name: '下载并更新到 v3.4.0' });
  await offer.waitFor({ timeout: 30000 });
  check(true, 'the header offers "下载并更新到 v3.4.0"');
  await axe(page, 'main window with the update offer');

  // A task still running in the cloud holds the install back (the fake ends it after one read).
  await cloud.control('rules', { taskCode: 'e2e_block', reads: 1 });
  const taskNo = await page.evaluate(async () => {
    const q = window.__QUORVEL_INTERNALS__;
    const base = String(await q.invoke('quorvel_get_base_url', {})).replace(/\/+$/, '');
    const { token } = await q.invoke('quorvel_auth_get_state', {});
    const answer = await fetch(`${base}/member/task/submit`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({ projectCode: 'P1', taskCode: 'e2e_block', files: null, inputParams: { type: 'chat', userMessage: btoa('x') } }),
    }).then((r) => r.json());
    const no = answer.data.taskNo;
    localStorage.setItem(`QuorVel Studio.active-remote-task.${encodeURIComponent(no)}`, JSON.stringify({ taskNo: no, taskCode: 'e2e_block', submittedAt: Date.now() }));
    return no;
  });
  const install = async () => {
    await offer.click();
    const confirm = page.getByRole('dialog', { name: '安装更新' });
    await confirm.waitFor({ timeout: 10000 });
    await confirm.getByRole('button', { name: '立即更新' }).click();
  };
  await offer.click();
  await page.getByText('当前有生成任务进行中，请等待任务返回结果，再更新应用').first().waitFor({ timeout: 30000 });
  check(true, `a running task (${taskNo}) blocks installing with the warning`);

  // The task has ended now: once its warning is gone, the install goes ahead and fails on the
  // signature.
  await page.getByText('当前有生成任务进行中，请等待任务返回结果，再更新应用').first().waitFor({ state: 'hidden', timeout: 30000 });
  await install();
  await page.getByText('更新安装失败，请稍后重试。').first().waitFor({ timeout: 60000 });
  const toast = (await page.locator('[data-sonner-toast]').allTextContents()).join(' ');
  check(/signature/i.test(toast), `the install fails on the package's signature (${toast})`);
  const saved = foldersNamed(studio.home, 'updates').flatMap((dir) => readdirSync(dir));
  check(saved.length === 0, `nothing is saved under updates/ (${saved.join(', ')})`);
  check(existsSync(studio.home), 'the home is still there');
});
