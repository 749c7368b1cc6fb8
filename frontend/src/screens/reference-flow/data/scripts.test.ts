import { describe, expect, it } from 'vitest';
import { projectFileNotThere, type Project } from '../../../services/projects';
import { statusLog } from '../integration/statusLog';
import { ALL_PARTS } from '../model/scripts';
import { reportRunOutcome, runBreakdown, type ScriptsEnv, type ScriptsStore } from './scripts';

// Breaking script parts down without "覆盖已存在文件": a storyboard already on disk is kept, and
// one that is there but cannot be read is kept too, never generated over, and named.

const LOCKED = 'assets/script/voice_scenes_out_part01.json';

const namesIn = (files: Record<string, string>, dir: string) =>
  Object.keys(files)
    .filter((path) => path.startsWith(`${dir}/`))
    .map((path) => path.slice(dir.length + 1));

function setUp(files: Record<string, string>, locked: readonly string[], overwrite = false) {
  const writes: string[] = [];
  const store: ScriptsStore = {
    get: async () => ({ id: 'p', projectMode: '解说模式', scriptLanguage: '中文剧本' }) as Project,
    listProjectTextFiles: async (_id, dir) => namesIn(files, dir),
    listProjectFiles: async (_id, dir) => namesIn(files, dir),
    readProjectTextFile: async (_id, path) => {
      if (locked.includes(path)) throw new Error('拒绝访问：文件被其他程序占用');
      if (!(path in files)) throw projectFileNotThere(path);
      return files[path];
    },
    writeProjectTextFile: async (_id, path, content) => {
      writes.push(path);
      files[path] = content;
      return true;
    },
  };
  const log = statusLog();
  const notices: [string, string][] = [];
  const env: ScriptsEnv = {
    projectId: 'p',
    store,
    status: log.status,
    notices: {
      success: (t) => notices.push(['success', t]),
      info: (t) => notices.push(['info', t]),
      warning: (t) => notices.push(['warning', t]),
      error: (t) => notices.push(['error', t]),
    },
    language: 'zh',
  };
  const sent: string[] = [];
  const run = () =>
    runBreakdown(env, {
      choice: ALL_PARTS,
      overwrite,
      client: async () => ({
        submit_chat_text_result: async (options) => {
          sent.push(String(options.content));
          return JSON.stringify({ scenes: [{ scene_number: '1' }] });
        },
      }),
      isStopped: () => false,
    });
  return { env, run, writes, sent, calls: log.calls, notices, files };
}

const parts = {
  'assets/pre_clipped/script_part01.txt': '第一集',
  'assets/pre_clipped/script_part02.txt': '第二集',
  'assets/pre_clipped/script_part03.txt': '第三集',
};

describe('breakdown without overwriting', () => {
  it('a storyboard that cannot be read is skipped and named; one with content is kept; a missing one is made', async () => {
    const h = setUp({ ...parts, [LOCKED]: '{"scenes": []}', 'assets/script/voice_scenes_out_part02.json': '{"scenes": []}' }, [LOCKED]);
    const result = await h.run();
    expect(result).toEqual({
      generated: 1,
      skipped: 2,
      unreadable: ['voice_scenes_out_part01.json'],
      failures: [],
      partFileWarnings: [],
      stopped: false,
    });
    expect(h.sent).toEqual(['第三集']);
    expect(h.writes).toEqual(['assets/script/voice_scenes_out_part03.json']);
    expect(h.files[LOCKED]).toBe('{"scenes": []}');

    reportRunOutcome(h.env, result);
    const detail = '生成 1 个分片｜跳过 2 个已存在文件｜以下已存在文件无法读取，未覆盖：voice_scenes_out_part01.json';
    expect(h.calls.at(-1)).toEqual(['warning', '分镜脚本处理完成', detail, null]);
    expect(h.notices).toEqual([['warning', detail]]);
  });

  it('a failed part and an unreadable storyboard are both in the failure report', async () => {
    const h = setUp({ ...parts, 'assets/pre_clipped/script_part03.txt': '  ', [LOCKED]: '{}' }, [LOCKED]);
    const result = await h.run();
    expect(result.unreadable).toEqual(['voice_scenes_out_part01.json']);
    reportRunOutcome(h.env, result);
    expect(h.calls.at(-1)).toEqual([
      'error',
      '分镜脚本处理失败',
      'script_part03.txt: 分片文件内容为空：script_part03.txt\n以下已存在文件无法读取，未覆盖：voice_scenes_out_part01.json',
      null,
    ]);
  });

  it('a part whose storyboard has two names is generated into the two-digit one, and the report names both', async () => {
    const old = 'assets/script/voice_scenes_out_part2.json';
    const own = 'assets/script/voice_scenes_out_part02.json';
    const h = setUp({ 'assets/pre_clipped/script_part02.txt': '第二集', [old]: '{"scenes": []}', [own]: '{"scenes": []}' }, [], true);
    const result = await h.run();
    expect(h.writes).toEqual([own]);
    expect(h.files[old]).toBe('{"scenes": []}');
    const warning = `分片 2 有多个文件（${own}、${old}），本次使用 ${own}`;
    expect(result.partFileWarnings).toEqual([warning]);
    reportRunOutcome(h.env, result);
    expect(h.calls.at(-1)).toEqual(['warning', '分镜脚本处理完成', `生成 1 个分片｜${warning}`, null]);
    expect(h.notices).toEqual([['warning', `生成 1 个分片｜${warning}`]]);
  });
});
