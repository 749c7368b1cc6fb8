import { describe, expect, it } from 'vitest';
import { imageModelKey, type ImageModelOption } from '../../workspace';
import {
  cancelledRecord,
  imageSize,
  insideProjectFolder,
  insideProjectPath,
  loadedImageParams,
  readImageRecord,
  referenceCopyName,
  referenceCopyPath,
  runningPercent,
  summarizeImageTasks,
} from './imageRecords';

const PROJECT = '/home/u/QuorVel/projects/p1';
const NANO: ImageModelOption = { name: 'Nano', subtitle: '快', description: '快', service: 'nano_image', task_code: 'nano_t2i' };
const OTHER: ImageModelOption = { name: 'Other', subtitle: '', description: '', service: 'other', task_code: 'other_t2i' };

describe('reading records', () => {
  it('accepts only free image tasks and reads every alias', () => {
    expect(readImageRecord({ task_type: 'free_video_generation', task_id: 'task_x' })).toBeNull();
    expect(readImageRecord({ task_id: 'task_x' })).toBeNull();
    expect(readImageRecord('not a record')).toBeNull();
    const view = readImageRecord(
      {
        task_type: 'free_image_generation',
        submit_time: '20261217_101010_000',
        message: '  quota \n exceeded ',
        params: {
          prompt: 'a cat',
          mode: 'image_to_image',
          width: '1920',
          height: 1440,
          model_config: { service: 'nano_image' },
          reference_images: ['assets/a.png', 'assets/b.png'],
          image_paths: ['assets/a.png', '/abs/c.png'],
        },
      },
      'task_20261217_101010_000.json',
    );
    expect(view).toMatchObject({
      taskId: 'task_unknown',
      createdAt: '20261217_101010_000',
      status: 'pending',
      errorMessage: 'quota exceeded',
      prompt: 'a cat',
      mode: 'image_to_image',
      aspectRatio: '16:9',
      width: 1920,
      height: 1440,
      modelName: 'nano_image',
      referenceCount: 3,
    });
    expect(readImageRecord({ task_type: 'free_image_generation' }, 'task_1.json')).toMatchObject({
      createdAt: 'task_1.json',
      modelName: '默认模型',
      mode: 'text_to_image',
    });
  });

  it('a stale record keeps its own error text, else the user-cancel text', () => {
    expect(cancelledRecord({ status: 'running', error: ' timed  out ' })).toMatchObject({ status: 'cancelled', error: 'timed out' });
    expect(cancelledRecord({ status: 'running' })).toMatchObject({ status: 'cancelled', error: '任务已被用户取消' });
  });

  it('counts successes and failures', () => {
    expect(summarizeImageTasks([{ status: 'success' }, { status: 'FAILED' }, { status: 'cancelled' }, { status: 'running' }])).toEqual({
      total: 4,
      succeeded: 1,
      failed: 1,
    });
  });
});

describe('sizes', () => {
  it.each([
    ['16:9', 2560, 1440],
    ['9:16', 1440, 2560],
    ['1:1', 1440, 1440],
    ['4:3', 1920, 1440],
    ['3:4', 1440, 1920],
    ['21:9', 3360, 1440],
    ['7:5', 2016, 1440],
    ['1:3.3', 1440, 4752],
    ['5:7', 1440, 2016],
    ['x', 1440, 1440],
    ['0:9', 1440, 1440],
    ['', 1440, 1440],
  ])('%s → %i×%i', (ratio, width, height) => {
    expect(imageSize(ratio)).toEqual({ width, height });
    expect((width % 2) + (height % 2)).toBe(0);
  });

  it('rounds odd edges up to even', () => {
    // 1440 × 11 / 10 = 1584 (even); 1440 × 13 / 7 = 2674.3 → 2674; 1440 × 3 / 2.9 = 1489.7 → 1490; 1440 × 5 / 3.1 = 2322.6 → 2323 → 2324
    expect(imageSize('5:3.1').width).toBe(2324);
  });
});

describe('copy names', () => {
  it.each([
    ['plain.png', 'plain.png'],
    ['a<b>c:d"e|f?g*h.png', 'a_b_c_d_e_f_g_h.png'],
    ['tab\there\u0001\u007f.jpg', 'tab_here__.jpg'],
    ['', 'reference.png'],
    ['   ', 'reference.png'],
  ])('%j → %s', (name, expected) => expect(referenceCopyName(name)).toBe(expected));

  it('numbers copies from 01 under the task id', () => {
    expect(referenceCopyPath('task_1', 1, 'C:\\pics\\a?.png')).toBe('assets/script/free_image_refs/task_1_01_a_.png');
    expect(referenceCopyPath('task_1', 12, '/pics/dir/')).toBe('assets/script/free_image_refs/task_1_12_dir');
  });
});

describe('paths a record may lead to', () => {
  it.each([
    ['assets/script/free_image_refs/a.png', `${PROJECT}/assets/script/free_image_refs/a.png`],
    ['./assets/a.png', `${PROJECT}/assets/a.png`],
    [`${PROJECT}/output/x.png`, `${PROJECT}/output/x.png`],
    ['https://cdn.test/a.png', 'https://cdn.test/a.png'],
    ['../other/a.png', null],
    ['assets/../../a.png', null],
    [`${PROJECT}/../p2/a.png`, null],
    [`${PROJECT}-evil/a.png`, null],
    ['/etc/passwd', null],
    ['C:/Windows/a.png', null],
    ['file:///etc/a.png', null],
    ['', null],
  ])('%s → %s', (path, expected) => expect(insideProjectPath(PROJECT, path)).toBe(expected));

  it('opens only folders inside the project', () => {
    expect(insideProjectFolder(PROJECT, 'output/images/free_images/a.png')).toBe(`${PROJECT}/output/images/free_images`);
    expect(insideProjectFolder(PROJECT, '/tmp/a.png')).toBeNull();
    expect(insideProjectFolder(PROJECT, 'https://cdn.test/a.png')).toBeNull();
    expect(insideProjectFolder('', 'output/a.png')).toBeNull();
    expect(insideProjectFolder('C:\\Users\\u\\p1', 'c:/users/u/p1/output/a.png')).toBe('c:/users/u/p1/output');
  });
});

describe('load parameters', () => {
  const record = (params: Record<string, unknown>) => ({ task_type: 'free_image_generation', params });

  it('keeps pictures inside the project and web addresses, drops the rest', () => {
    const loaded = loadedImageParams(
      record({
        prompt: 'a cat',
        aspect_ratio: '3:4',
        model_config: { name: 'Nano', service: 'nano_image', task_code: 'nano_t2i' },
        reference_images: ['assets/script/free_image_refs/t_01_a.png', '/home/u/elsewhere/b.png'],
        reference_image_files: ['https://cdn.test/c.webp', 'assets/notes.txt'],
        image_paths: [`${PROJECT}/assets/script/free_image_refs/t_01_a.png`, '../escape.png'],
      }),
      PROJECT,
      [OTHER, NANO],
      imageModelKey,
    );
    expect(loaded).toEqual({
      prompt: 'a cat',
      mode: 'image_to_image',
      references: [`${PROJECT}/assets/script/free_image_refs/t_01_a.png`, 'https://cdn.test/c.webp'],
      dropped: ['/home/u/elsewhere/b.png', '../escape.png'],
      aspectRatio: '3:4',
      modelKey: imageModelKey(NANO),
    });
  });

  it('without a stored mode references mean image to image; an empty prompt and a gone model keep the form', () => {
    const loaded = loadedImageParams(
      record({ prompt: '  ', reference_images: ['assets/a.PNG'], model_config: { name: 'Gone', service: 'gone', task_code: 'g' } }),
      PROJECT,
      [NANO],
      imageModelKey,
    );
    expect(loaded).toMatchObject({
      prompt: null,
      mode: 'image_to_image',
      references: [`${PROJECT}/assets/a.PNG`],
      modelKey: null,
      aspectRatio: null,
    });
    expect(loadedImageParams(record({ mode: 'text_to_image', reference_images: ['assets/a.png'] }), PROJECT, [], imageModelKey).mode).toBe(
      'text_to_image',
    );
  });

  it('the progress shown while running', () => {
    expect([runningPercent(undefined), runningPercent(0), runningPercent(30), runningPercent('99')]).toEqual([45, 45, 30, 95]);
  });
});
