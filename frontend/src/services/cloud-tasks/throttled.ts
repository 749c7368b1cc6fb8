import { TaskServiceBase } from './base';
import type { CancelCheck } from './cancellation';
import { delay } from './http';
import type { TaskServiceOptions } from './options';
import { CANCELLED_MESSAGE } from './status';
import type { HanddrawOptions, ImageAutoOptions } from './operations';
import { TaskService, type ReferenceChatOptions } from './taskService';

// A task client for bulk work (identifying every asset of a script, many pictures at once):
// request starts are spaced by a minimum interval, in the order callers arrived, so a batch
// does not hit the API as one burst. Cancellation here is an error, thrown before a slot is
// taken and again once it is held.

export interface ThrottledTaskServiceOptions extends TaskServiceOptions {
  /** Seconds between request starts; 0.35 unless given, negative counts as 0. */
  min_request_interval?: number | null;
  taskService?: TaskService | null;
}

// Default task codes of the chat shortcuts, each sent as a reference chat task.
export const THROTTLED_CHAT_SHORTCUTS = {
  generate_assets_characters: 'character_design',
  generate_assets_sets: 'set_design',
  generate_assets_props: 'prop_design',
  add_character: 'add_character_new',
  add_set: 'add_set',
  add_prop: 'add_prop',
  generate_video_scene_grouping: 'video_generation_scene_grouping',
} as const;

export type ThrottledChatShortcut = keyof typeof THROTTLED_CHAT_SHORTCUTS;

interface CancellableCall {
  project_code: string;
  check_cancelled_callback?: CancelCheck | null;
}

export class ThrottledTaskService extends TaskServiceBase {
  readonly min_request_interval: number;
  readonly taskService: TaskService;
  private lastRequestStart = Number.NEGATIVE_INFINITY;
  private slotChain: Promise<void> = Promise.resolve();

  constructor(options: ThrottledTaskServiceOptions = {}) {
    super(options);
    const interval = options.min_request_interval ?? 0.35;
    this.min_request_interval = Number.isFinite(interval) ? Math.max(0, interval) : 0.35;
    this.taskService = options.taskService ?? new TaskService(options);
  }

  // Waits for the previous caller to release the slot, then until the interval since the last
  // request start has passed; stamps the start and releases.
  async wait_for_request_slot(): Promise<void> {
    const previous = this.slotChain;
    let release!: () => void;
    this.slotChain = new Promise<void>((resolve) => (release = resolve));
    try {
      await previous;
      // A timer may fire a millisecond early against the wall clock: wait again until the
      // whole interval has really passed.
      for (let wait = this.remainingWait(); wait > 0; wait = this.remainingWait()) await delay(wait);
      this.lastRequestStart = Date.now();
    } finally {
      release();
    }
  }

  private remainingWait(): number {
    return this.lastRequestStart + this.min_request_interval * 1000 - Date.now();
  }

  create_project_cancel_checker(projectCode: string, callback?: CancelCheck | null) {
    return this.projectCancelCheck(projectCode, callback);
  }

  async throw_if_cancelled(check: CancelCheck): Promise<void> {
    if (await check()) throw new Error(CANCELLED_MESSAGE);
  }

  private async throttled<O extends CancellableCall, R>(options: O, run: (options: O) => Promise<R>): Promise<R> {
    const cancellation = this.create_project_cancel_checker(options.project_code, options.check_cancelled_callback);
    try {
      await this.throw_if_cancelled(cancellation.check);
      await this.wait_for_request_slot();
      await this.throw_if_cancelled(cancellation.check);
      return await run({ ...options, check_cancelled_callback: cancellation.check });
    } finally {
      cancellation.dispose();
    }
  }

  submit_reference_chat_task(options: ReferenceChatOptions): Promise<string> {
    return this.throttled(options, (o) => this.taskService.submit_reference_chat_task(o));
  }

  image_auto_generate(options: ImageAutoOptions): Promise<string> {
    return this.throttled(options, (o) => this.taskService.image_auto_generate(o));
  }

  generate_assets_handdraw(options: HanddrawOptions): Promise<string> {
    return this.throttled(options, (o) => this.taskService.generate_assets_handdraw(o));
  }

  private shortcut(name: ThrottledChatShortcut, options: ReferenceChatOptions): Promise<string> {
    const task_type = options.task_code?.trim() || options.task_type?.trim() || THROTTLED_CHAT_SHORTCUTS[name];
    return this.submit_reference_chat_task({ ...options, task_code: null, task_type });
  }

  generate_assets_characters(options: ReferenceChatOptions) {
    return this.shortcut('generate_assets_characters', options);
  }
  generate_assets_sets(options: ReferenceChatOptions) {
    return this.shortcut('generate_assets_sets', options);
  }
  generate_assets_props(options: ReferenceChatOptions) {
    return this.shortcut('generate_assets_props', options);
  }
  add_character(options: ReferenceChatOptions) {
    return this.shortcut('add_character', options);
  }
  add_set(options: ReferenceChatOptions) {
    return this.shortcut('add_set', options);
  }
  add_prop(options: ReferenceChatOptions) {
    return this.shortcut('add_prop', options);
  }
  generate_video_scene_grouping(options: ReferenceChatOptions) {
    return this.shortcut('generate_video_scene_grouping', options);
  }
}
