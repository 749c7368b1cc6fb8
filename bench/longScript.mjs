// The long scripts the script benchmarks work on: 300,000 characters in 200 titled episodes.
export const TARGET = 300_000;
export const EPISODES = 200;

// Episodes of equal share, each a title line and lines of prose that hold no title.
export function longScript(title, line) {
  const per = Math.floor(TARGET / EPISODES);
  const parts = [];
  for (let n = 1; n <= EPISODES; n += 1) {
    let episode = `${title(n)}\n`;
    let i = 0;
    while (episode.length < per) episode += `${line(n, (i += 1))}\n`;
    parts.push(episode.slice(0, per - 1) + '\n');
  }
  return `前言：这是一个故事的背景介绍。\n${parts.join('')}`.slice(0, TARGET);
}

export const chineseScript = () =>
  longScript(
    (n) => `第${n}集 风起云涌`,
    (n, i) => `这是第${i}段，主角在城市的街道上奔跑，雨水打湿了他的衣服，远处传来钟声。`,
  );
