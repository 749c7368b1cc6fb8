// The cloud task API as the page meets it: the real program in the browser bridge with
// QUORVEL_API_BASE_URL pointing at the real qv_fake_cloud, headless Chromium. From the page's
// own origin: the base address arrives through quorvel_get_base_url, signing in gives the
// cloud's token, a submit with the task headers passes its CORS preflight, a generated picture
// loads in an <img>, and a generated clip saved by download_project_file lands in the project
// where media_get_video_metadata reads it. Exit 77 = skipped.
import { existsSync } from 'node:fs';
import { withStudio } from './support.mjs';

await withStudio({ studio: { prefix: 'quorvel-cloud-tasks-' } }, async ({ check, page, cloud, studio }) => {
  await page.waitForFunction(() => window.__QUORVEL_INTERNALS__ !== undefined, null, { timeout: 20000 });
  const origin = new URL(studio.url).origin;

  const session = await page.evaluate(async () => {
    const q = window.__QUORVEL_INTERNALS__;
    const baseUrl = await q.invoke('quorvel_get_base_url', {});
    await q.invoke('quorvel_auth_login', { payload: { username: 'demo', password: 'secret-1' } });
    const state = await q.invoke('quorvel_auth_get_state', {});
    return { baseUrl, token: state?.token ?? null };
  });
  check(session.baseUrl === cloud.baseUrl, `the page gets the fake cloud's address (${session.baseUrl})`);
  check(session.token === cloud.token, 'signing in through the program gives the token the cloud issued');

  // A task as the page's task client sends it: JSON body, the client headers, the token.
  const runTask = (inputParams) =>
    page.evaluate(
      async ({ baseUrl, token, inputParams }) => {
        const headers = {
          Accept: '*/*',
          'Content-Type': 'application/json',
          'Quorvel-Client-Version': '2.1.0.3',
          'X-Region': 'CN',
          Authorization: `Bearer ${token}`,
        };
        const submitted = await fetch(`${baseUrl}/member/task/submit`, {
          method: 'POST',
          headers,
          body: JSON.stringify({ projectCode: 'E2E', taskCode: 'e2e', files: null, inputParams }),
        });
        const { data } = await submitted.json();
        for (let i = 0; i < 50; i += 1) {
          const status = await fetch(`${baseUrl}/member/task/status/${encodeURIComponent(data.taskNo)}`, { headers });
          const record = (await status.json()).data;
          if (record.status !== 'RUNNING') return { submitStatus: submitted.status, record };
          await new Promise((r) => setTimeout(r, 100));
        }
        return { submitStatus: submitted.status, record: null };
      },
      { baseUrl: session.baseUrl, token: session.token, inputParams },
    );

  const image = await runTask({ type: 'nano_image', prompt: '一只猫', width: 120, height: 80 });
  check(image.submitStatus === 200 && image.record?.status === 'SUCCESS', `the picture task ends well (${JSON.stringify(image.record)})`);
  const preflights = (await cloud.get('requests?path=/member/task/submit')).filter((r) => r.method === 'OPTIONS');
  const asked = (preflights[0]?.headers['access-control-request-headers'] ?? '').split(',').map((h) => h.trim());
  check(
    preflights.length >= 1 && preflights[0].headers.origin === origin &&
      ['authorization', 'content-type', 'quorvel-client-version', 'x-region'].every((h) => asked.includes(h)),
    `the submit was preflighted from the page origin with the task headers (${JSON.stringify(preflights[0]?.headers ?? {})})`,
  );

  const picture = await page.evaluate(
    (src) =>
      new Promise((resolve) => {
        const img = document.createElement('img');
        img.alt = 'generated picture';
        img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
        img.onerror = () => resolve(null);
        img.src = src;
        document.body.append(img);
      }),
    image.record?.resultData?.imageUrl ?? '',
  );
  check(picture?.width === 120 && picture?.height === 80, `the generated picture loads in an <img> (${JSON.stringify(picture)})`);

  const clip = await runTask({ type: 'bailian_video', prompt: '镜头推进', width: 160, height: 90, durationSeconds: 2 });
  check(clip.record?.status === 'SUCCESS', 'the clip task ends well');
  const saved = await page.evaluate(async (url) => {
    const q = window.__QUORVEL_INTERNALS__;
    const project = await q.invoke('create_project', {
      input: {
        projectName: '云任务测试',
        projectType: '精品流程-手搓模式',
        projectMode: '解说模式',
        videoResolution: { width: 1280, height: 720, aspectRatio: '16:9', description: '横屏', name: '1280_720' },
        style: { name: '默认风格' },
        scriptLanguage: '中文剧本',
      },
    });
    const path = await q.invoke('download_project_file', { projectId: project.id, relativePath: 'videos/clip.mp4', url });
    const metadata = await q.invoke('media_get_video_metadata', { videoFile: path });
    return { projectPath: project.projectPath, path, metadata };
  }, clip.record?.resultData?.videoUrl ?? '');
  check(
    saved.path.startsWith(saved.projectPath) && saved.projectPath.startsWith(studio.home) &&
      saved.path.endsWith('clip.mp4') && existsSync(saved.path),
    `the clip lands in the project (${saved.path})`,
  );
  const meta = saved.metadata;
  check(
    meta?.width === 160 && meta?.height === 90 && Math.abs(Number(meta?.duration) - 2) < 0.2 &&
      Math.round(Number(meta?.frameRate)) === 24,
    `media_get_video_metadata reads the saved clip (${JSON.stringify(meta)})`,
  );
});
