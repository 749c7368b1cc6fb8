// What other screen families and the workspace window use of the video clips family.
export { clipsText } from './model/language';
