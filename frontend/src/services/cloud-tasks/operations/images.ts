import type { TaskServiceBase } from '../base';
import { runTaskOperation, TASK_OPERATIONS, type ImageGenerateOptions } from './catalogue';

// One entry for picture generation whatever the model: the model's service name picks the
// workflow family, and the answer is the picture's address. Storing the picture is the
// caller's: it downloads the address into the project itself, to the output file it names here.

export interface ImageAutoOptions extends ImageGenerateOptions {
  service_name: string;
  /** Reference addresses, after the local `image_paths`. */
  image_urls?: readonly string[] | null;
  /** The project file the caller will download the answer into; this operation neither sends nor writes it. */
  output_filename?: string | null;
}

export interface HanddrawOptions extends Omit<ImageAutoOptions, 'image_paths' | 'image_urls' | 'mode' | 'prompt'> {
  /** The picture to redraw as a pencil sketch. */
  image_path: string;
  prompt?: string | null;
}

export const HANDDRAW_PROMPT = '将图片转为铅笔手绘风，保持完全一致的颜色比例，注意发色、肤色和瞳色也要保持一致';

const present = (list: readonly string[] | null | undefined) =>
  (list ?? []).filter((entry) => typeof entry === 'string' && entry.trim() !== '');

export function image_auto_generate(service: TaskServiceBase, options: ImageAutoOptions): Promise<string> {
  const refs = [...present(options.image_paths), ...present(options.image_urls)];
  const taskOptions: ImageGenerateOptions = {
    ...options,
    image_paths: refs,
    poll_interval: options.poll_interval ?? 2,
  };
  const runninghub = (mode: string | null | undefined) =>
    runTaskOperation(service, TASK_OPERATIONS.runninghub_image_generate, { ...taskOptions, mode });
  const service_name = typeof options.service_name === 'string' ? options.service_name.trim().toLowerCase() : '';
  const seedream = () => runninghub(options.mode?.trim() || (refs.length ? 'edit' : undefined));
  switch (service_name) {
    case 'seedream':
      return seedream();
    case 'nanobanana':
    case 'nano_image':
      if ((options.task_code ?? '').trim().startsWith('runninghub_')) return seedream();
      return runTaskOperation(service, TASK_OPERATIONS.nanobanana_image_generate, taskOptions);
    case 'runninghub_image':
      return runninghub(options.mode);
    default:
      return Promise.reject(new Error(`未知的服务: ${options.service_name}`));
  }
}

export function generate_assets_handdraw(service: TaskServiceBase, options: HanddrawOptions): Promise<string> {
  return image_auto_generate(service, {
    ...options,
    prompt: options.prompt?.trim() || HANDDRAW_PROMPT,
    mode: 'edit',
    image_paths: [options.image_path],
    image_urls: null,
  });
}
