// The fixture of scripts/chinese-literals.mjs: of these, only the first text is a Chinese literal
// to review; each of the others is one of the forms the sweep lets through.
export const shown = '保存失败';
export const pair = ['目标项目文件已存在', 'target project file already exists'];
export const choice = (english: boolean) => (english ? 'Saved' : '已保存');
export const keyed = { 是否需要配音: true };
export const named = { zh: '设置', en: 'Settings' };
export const marker = '镜头'; // zh-only: a marker written into the script
