import { z } from 'zod';
import { invoke } from '../shell';

// The start-up error record, or null when start-up went well.
export const initErrorSchema = z.object({ path: z.string(), error: z.string() }).nullable();
export type InitError = z.infer<typeof initErrorSchema>;

export const getInitError = () => invoke('get_init_error', {}, initErrorSchema);
