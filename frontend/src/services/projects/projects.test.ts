import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing';
import {
  buildAbsoluteProjectPath,
  mediaTools,
  notificationCenter,
  notificationClient,
  projectStore,
  toProjectRelativePath,
  type ProjectInput,
} from '.';
import { writeProjectTextFile, type WriteProjectTextOptions } from './projectStore';

// How a run that replaces a damaged file on request sees the store: its own interface declares
// the options, and the store's write takes them.
const replacingStore: {
  writeProjectTextFile(
    projectId: string,
    relativePath: string,
    content: string,
    options?: WriteProjectTextOptions,
  ): Promise<boolean | string>;
} = projectStore;

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell().answer('app_log', true);
});

const input: ProjectInput = {
  projectName: 'Demo',
  projectType: '精品流程-手搓模式',
  projectMode: '解说模式',
  videoResolution: { width: 1280, height: 720, aspectRatio: '16:9' },
  style: { name: '默认风格' },
  scriptLanguage: '中文剧本',
  redrawTarget: '',
  redrawStylePrompt: '',
};

type Row = [name: string, call: () => Promise<unknown>, command: string, args: Record<string, unknown>];

const rows: Row[] = [
  ['list', () => projectStore.list(), 'list_projects', {}],
  ['get', () => projectStore.get('p1'), 'get_project', { projectId: 'p1' }],
  ['create', () => projectStore.create(input), 'create_project', { input }],
  ['update', () => projectStore.update('p1', input), 'update_project', { projectId: 'p1', input }],
  ['remove', () => projectStore.remove('p1'), 'delete_project', { projectId: 'p1' }],
  ['open directory', () => projectStore.openDirectory('p1'), 'open_project_directory', { projectId: 'p1' }],
  ['open root', () => projectStore.openProjectsRootDirectory(), 'open_projects_root_directory', {}],
  ['read state', () => projectStore.readModuleState('p1', 'assets'), 'read_project_module_state', { projectId: 'p1', moduleKey: 'assets' }],
  [
    'write state',
    () => projectStore.writeModuleState('p1', 'assets', { tab: 2 }),
    'write_project_module_state',
    { projectId: 'p1', moduleKey: 'assets', payload: { tab: 2 } },
  ],
  [
    'download',
    () => projectStore.downloadFile('p1', 'assets/a.png', 'https://h/a.png'),
    'download_project_file',
    { projectId: 'p1', relativePath: 'assets/a.png', url: 'https://h/a.png' },
  ],
  [
    'copy in',
    () => projectStore.copyLocalFileToProject('p1', '/tmp/a.png', 'assets/a.png'),
    'copy_local_file_to_project',
    { projectId: 'p1', sourceFilePath: '/tmp/a.png', relativePath: 'assets/a.png' },
  ],
  [
    'move',
    () => projectStore.moveProjectFile('p1', 'assets/a.png', 'assets/b.png'),
    'move_project_file',
    { projectId: 'p1', sourceRelativePath: 'assets/a.png', targetRelativePath: 'assets/b.png' },
  ],
  [
    'delete files',
    () => projectStore.deleteProjectFiles('p1', ['a', 'b']),
    'delete_project_files',
    { projectId: 'p1', relativePaths: ['a', 'b'] },
  ],
  ['scan videos', () => projectStore.scanLocalVideoFiles('/v'), 'scan_local_video_files', { directoryPath: '/v' }],
  ['open path', () => projectStore.openLocalPath('/v/a.mp4'), 'open_local_path', { path: '/v/a.mp4' }],
  [
    'text files',
    () => projectStore.listProjectTextFiles('p1', 'assets'),
    'list_project_text_files',
    { projectId: 'p1', relativeDir: 'assets' },
  ],
  [
    'files by extension',
    () => projectStore.listProjectFiles('p1', 'output', 'mp4'),
    'list_project_files',
    { projectId: 'p1', relativeDir: 'output', extension: 'mp4' },
  ],
  [
    'files, any extension',
    () => projectStore.listProjectFiles('p1', 'output'),
    'list_project_files',
    { projectId: 'p1', relativeDir: 'output' },
  ],
  [
    'directories',
    () => projectStore.listProjectDirectories('p1', 'assets'),
    'list_project_directories',
    { projectId: 'p1', relativeDir: 'assets' },
  ],
  [
    'bundle',
    () => projectStore.readProjectFileBundle('p1', ['assets'], ['a.json']),
    'read_project_file_bundle',
    { projectId: 'p1', relativeDirs: ['assets'], relativePaths: ['a.json'] },
  ],
  [
    'read text',
    () => projectStore.readProjectTextFile('p1', 'a.json'),
    'read_project_text_file',
    { projectId: 'p1', relativePath: 'a.json' },
  ],
  [
    'write text',
    () => projectStore.writeProjectTextFile('p1', 'a.json', '{}'),
    'write_project_text_file',
    { projectId: 'p1', relativePath: 'a.json', content: '{}' },
  ],
  [
    'write text, replacing a damaged file on request',
    () => writeProjectTextFile('p1', 'a.json', '{}', { replaceDamaged: true }),
    'write_project_text_file',
    { projectId: 'p1', relativePath: 'a.json', content: '{}', replaceDamaged: true },
  ],
  [
    'write text, replaceDamaged false is not sent',
    () => writeProjectTextFile('p1', 'a.json', '{}', { replaceDamaged: false }),
    'write_project_text_file',
    { projectId: 'p1', relativePath: 'a.json', content: '{}' },
  ],
  [
    'write text through a store interface that declares the options',
    () => replacingStore.writeProjectTextFile('p1', 'a.json', '{}', { replaceDamaged: true }),
    'write_project_text_file',
    { projectId: 'p1', relativePath: 'a.json', content: '{}', replaceDamaged: true },
  ],
  [
    'import script',
    () => projectStore.importProjectScriptFile('p1', '/s.docx', true, 'en-US'),
    'import_project_script_file',
    { projectId: 'p1', sourceFilePath: '/s.docx', appendMode: true, uiLanguage: 'en-US' },
  ],
  [
    'select script, storyboard import',
    () => projectStore.selectProjectScriptSourceFile('选择', '剧本'),
    'select_project_script_source_file',
    { title: '选择', filterLabel: '剧本' },
  ],
  [
    'select script, SRT',
    () => projectStore.selectProjectScriptSourceFile('t', 'SRT', ['srt']),
    'select_project_script_source_file',
    { title: 't', filterLabel: 'SRT', extensions: ['srt'] },
  ],
  [
    'read script',
    () => projectStore.readProjectScriptSourceFile('/s.txt'),
    'read_project_script_source_file',
    { sourceFilePath: '/s.txt' },
  ],
  [
    'process script, by length',
    () => projectStore.processProjectScriptText('p1', 'text', false, 'zh-CN', { splitMode: 'length', splitLength: 800 }),
    'process_project_script_text',
    { projectId: 'p1', content: 'text', appendMode: false, uiLanguage: 'zh-CN', splitMode: 'length', splitLength: 800 },
  ],
  [
    'process script, no options',
    () => projectStore.processProjectScriptText('p1', 'text', true, 'en-US'),
    'process_project_script_text',
    { projectId: 'p1', content: 'text', appendMode: true, uiLanguage: 'en-US' },
  ],
  ['tool status', () => mediaTools.getStatus('en-US'), 'resource_get_status', { uiLanguage: 'en-US' }],
  ['tool status, null language left out', () => mediaTools.getStatus(null), 'resource_get_status', {}],
  ['bootstrap', () => mediaTools.startBootstrap('zh-CN'), 'resource_start_bootstrap', { uiLanguage: 'zh-CN' }],
  ['bootstrap, null language left out', () => mediaTools.startBootstrap(null), 'resource_start_bootstrap', {}],
  [
    'mark read',
    () => notificationCenter.markRead('17', 'en-US'),
    'quorvel_notification_mark_read',
    { id: '17', client: notificationClient, lang: 'en-US' },
  ],
  ['stream start', () => notificationCenter.startStream(), 'quorvel_notification_stream_start', {}],
  ['stream stop', () => notificationCenter.stopStream(3), 'quorvel_notification_stream_stop', { generation: 3 }],
];

describe('project, media-tool and notification wrappers', () => {
  it.each(rows)('%s', async (_name, call, command, args) => {
    shell.answer(command, 'answer');
    await call();
    const sent = shell.calls.filter((c) => c.command !== 'app_log');
    expect(sent).toHaveLength(1);
    expect(sent[0].command).toBe(command);
    const given = Object.fromEntries(Object.entries(sent[0].args).filter(([, v]) => v !== undefined));
    expect(given).toStrictEqual(args);
  });

  it('has a wrapper for each of the 25 project commands', () => {
    const commands = Object.keys(projectStore).filter((name) => name !== 'buildAbsoluteProjectPath');
    expect(commands).toHaveLength(25);
    expect(projectStore.buildAbsoluteProjectPath).toBe(buildAbsoluteProjectPath);
  });

  it('passes a native failure through unchanged', async () => {
    shell.answer('read_project_text_file', () => {
      throw '项目文件不存在';
    });
    await expect(projectStore.readProjectTextFile('p1', 'x.json')).rejects.toBe('项目文件不存在');
  });
});

describe('download logs', () => {
  const logs = () => shell.callsOf('app_log') as { level: string; message: string; target: string }[];
  const signed = 'https://bucket.example.com/out/a.png?X-Amz-Signature=SIG&X-Amz-Credential=CRED';

  it('logs start and answer with the address cut to scheme, host and path', async () => {
    shell.answer('download_project_file', '/p/assets/a.png');
    await expect(projectStore.downloadFile('p1', 'assets/a.png', signed)).resolves.toBe('/p/assets/a.png');
    await shell.flush();
    expect(shell.callsOf('download_project_file')[0].url).toBe(signed);
    expect(logs().map((l) => [l.level, l.target])).toEqual([
      ['info', 'frontend.projects-api'],
      ['info', 'frontend.projects-api'],
    ]);
    expect(logs()[0].message).toBe(
      '[ProjectsApi] download file request start {"projectId":"p1","relativePath":"assets/a.png","url":"https://bucket.example.com/out/a.png"}',
    );
    expect(logs()[1].message).toMatch(
      /^\[ProjectsApi\] download file response received \{.*"url":"https:\/\/bucket\.example\.com\/out\/a\.png","localPath":"\/p\/assets\/a\.png","elapsedMs":\d+\}$/,
    );
    for (const log of logs()) expect(log.message).not.toMatch(/SIG|CRED/);
  });

  it('logs a failure with the native text and rethrows it', async () => {
    shell.answer('download_project_file', () => {
      throw '下载文件失败: HTTP 403';
    });
    await expect(projectStore.downloadFile('p1', 'assets/a.png', signed)).rejects.toBe('下载文件失败: HTTP 403');
    await shell.flush();
    const failed = logs()[1];
    expect(failed.level).toBe('error');
    expect(failed.message).toMatch(/^\[ProjectsApi\] download file failed \{.*"error":"下载文件失败: HTTP 403"\}$/);
    expect(failed.message).not.toMatch(/SIG|CRED/);
  });
});

describe('notifications', () => {
  it.each([
    [
      'a list',
      [
        { announcementId: 17, title: 'A' },
        { announcementId: 18, title: ' ' },
        { title: null },
        'junk',
        { announcementId: 'x9', title: 'B', body: 'b' },
      ],
    ],
    [
      'a page with rows',
      { rows: [{ announcementId: 17, title: 'A' }, { announcementId: 19 }, { announcementId: 'x9', title: 'B', body: 'b' }], total: 3 },
    ],
  ])('lists unread items from %s, dropping untitled ones, ids as text', async (_name, answer) => {
    shell.answer('quorvel_notification_list_unread', answer);
    const items = await notificationCenter.listUnread('zh-CN');
    expect(items).toEqual([
      { announcementId: '17', title: 'A' },
      { announcementId: 'x9', title: 'B', body: 'b' },
    ]);
    expect(shell.callsOf('quorvel_notification_list_unread')).toEqual([
      { client: notificationClient, lang: 'zh-CN', pageNum: 1, pageSize: 50 },
    ]);
  });

  it('lists nothing for an answer without rows', async () => {
    shell.answer('quorvel_notification_list_unread', { total: 0 });
    await expect(notificationCenter.listUnread('en-US', 2, 10)).resolves.toEqual([]);
    expect(shell.callsOf('quorvel_notification_list_unread')[0]).toEqual({
      client: notificationClient,
      lang: 'en-US',
      pageNum: 2,
      pageSize: 10,
    });
  });

  it.each([
    ['a total', { rows: [{ announcementId: 1, title: 'T' }, { title: '' }], total: 12 }, 12],
    ['a total as text', { rows: [], total: '4' }, 4],
    ['no total', { rows: [{ announcementId: 1, title: 'T' }] }, 0],
  ])('reads the history with %s', async (_name, answer, total) => {
    shell.answer('quorvel_notification_list_history', answer);
    const page = await notificationCenter.listHistory('zh-CN');
    expect(page.total).toBe(total);
    expect(page.rows.every((row) => row.title)).toBe(true);
    expect(shell.callsOf('quorvel_notification_list_history')).toEqual([
      { client: notificationClient, lang: 'zh-CN', pageNum: 1, pageSize: 50 },
    ]);
  });

  it('sends one fixed lower-case client word', () => {
    expect(notificationClient).toMatch(/^[a-z]+$/);
  });
});

describe('toProjectRelativePath', () => {
  const windowsProject = { projectPath: 'D:\\moved\\Demo' };
  const posixProject = { projectPath: '/home/u/QuorVel/projects/Demo/' };
  it.each([
    ['a moved project, found through projects/<name>/', windowsProject, 'C:\\data\\projects\\Demo\\assets\\a.png', 'assets/a.png'],
    ['inside the project directory', windowsProject, 'D:\\moved\\Demo\\output\\v\\1.mp4', 'output/v/1.mp4'],
    ['the project directory itself', windowsProject, 'D:\\moved\\Demo\\', ''],
    ['projects/<name>/ in another case', windowsProject, 'E:\\Old\\PROJECTS\\demo\\script\\s.txt', 'script/s.txt'],
    ['outside, without assets or output', windowsProject, 'C:\\Users\\u\\Desktop\\a.png', ''],
    ['outside, but under an assets folder', windowsProject, 'C:\\elsewhere\\Assets\\x\\b.png', 'Assets/x/b.png'],
    ['an assets folder name alone is not enough', windowsProject, 'C:\\elsewhere\\assets', ''],
    ['a name that only ends in assets', windowsProject, 'C:\\elsewhere\\myassets\\b.png', ''],
    ['POSIX, inside', posixProject, '/home/u/QuorVel/projects/Demo/assets/c.png', 'assets/c.png'],
    ['POSIX, outside', posixProject, '/etc/passwd', ''],
    ['POSIX, the project directory', posixProject, ' /home/u/QuorVel/projects/Demo ', ''],
    ['relative stays', posixProject, 'assets/roles/a.png', 'assets/roles/a.png'],
    ['relative with backslashes', posixProject, 'assets\\roles\\a.png', 'assets/roles/a.png'],
    ['relative without a project', null, 'script/a.txt', 'script/a.txt'],
    ['absolute without a project, under output', null, '/x/y/output/z.mp4', 'output/z.mp4'],
    ['a web address as it is', posixProject, ' HTTPS://cdn.example.com/a.png ', 'HTTPS://cdn.example.com/a.png'],
    ['empty', posixProject, '   ', ''],
    ['missing', posixProject, undefined, ''],
    ['climbing out of the project', posixProject, '../other/secret.txt', ''],
    ['climbing out after a folder', posixProject, 'assets/../../x', ''],
    ['climbing out from inside the directory', posixProject, '/home/u/QuorVel/projects/Demo/../Other/a.png', ''],
    ['climbing out under an assets folder', null, '/tmp/assets/../../etc/passwd', ''],
    ['a NUL', posixProject, 'assets/a\0.png', ''],
    ['a drive-relative path', null, 'C:secret.txt', ''],
    ['dots inside names are fine', posixProject, 'assets/a..b/c...png', 'assets/a..b/c...png'],
  ])('%s', (_name, project, path, expected) => {
    expect(toProjectRelativePath(project, path)).toBe(expected);
  });
});

describe('buildAbsoluteProjectPath', () => {
  it.each([
    ['a relative path under a Windows project', { projectPath: 'D:\\p\\' }, 'output/videos/1.mp4', 'D:\\p/output/videos/1.mp4'],
    ['a POSIX project', { projectPath: '/home/u/p/' }, '/assets/a.png', '/home/u/p/assets/a.png'],
    ['a path already inside', { projectPath: '/home/u/p' }, '/home/u/p/assets/a.png', '/home/u/p/assets/a.png'],
    ['a moved path', { projectPath: '/new/projects/Demo' }, 'C:\\old\\projects\\Demo\\script\\s.txt', '/new/projects/Demo/script/s.txt'],
    ['a path outside', { projectPath: '/home/u/p' }, '/etc/passwd', ''],
    ['a path climbing out', { projectPath: '/home/u/p' }, 'assets/../../../etc/passwd', ''],
    ['a web address', { projectPath: '/home/u/p' }, 'https://h/a.png', 'https://h/a.png'],
    ['no project directory', { projectPath: '  ' }, 'assets/a.png', ''],
    ['no project', null, 'assets/a.png', ''],
    ['an empty path', { projectPath: '/home/u/p' }, '', ''],
    ['the project directory itself', { projectPath: '/home/u/p' }, '/home/u/p', ''],
  ])('%s', (_name, project, path, expected) => {
    expect(buildAbsoluteProjectPath(project, path)).toBe(expected);
  });
});
