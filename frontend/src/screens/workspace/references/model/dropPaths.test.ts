import { describe, expect, it } from 'vitest';
import {
  fileUrlToPath,
  idleDrag,
  mediaPathsOfDrop,
  pathsFromPlainText,
  pathsFromUriList,
  toPagePixels,
  trackFileDrag,
  zoneAt,
  type DragTracking,
  type FileDragInput,
} from './dropPaths';

describe('paths of an HTML drop', () => {
  it.each([
    ['file:///home/u/a%20b.png', '/home/u/a b.png'],
    ['file:///C:/clips/%E9%95%9C%E5%A4%B4.mp4', 'C:/clips/镜头.mp4'],
    ['file://localhost/tmp/x.wav', '/tmp/x.wav'],
    ['file://nas/share/y.mov', '//nas/share/y.mov'],
    ['https://example.com/a.png', null],
    ['file:///bad%E0%A4%A.png', null],
  ])('%s', (url, path) => {
    expect(fileUrlToPath(url)).toBe(path);
  });

  it('reads file addresses of a uri-list, skipping comments and other addresses', () => {
    const list =
      '# copied from the file manager\r\nfile:///m/a.png\r\n#file:///m/commented.png\r\nhttps://web/b.png\r\n\r\nfile:///m/c.mp4';
    expect(pathsFromUriList(list)).toEqual(['/m/a.png', '/m/c.mp4']);
  });

  it('reads each line of plain text as a path or a file address', () => {
    expect(pathsFromPlainText('  /m/a.png \n\n"C:\\m\\b.mov"\nfile:///m/c.mp3\n')).toEqual(['/m/a.png', 'C:\\m\\b.mov', '/m/c.mp3']);
  });

  it('keeps media paths only, each once, files first', () => {
    const paths = mediaPathsOfDrop({
      filePaths: ['/m/one.jpg', '/m/readme.md'],
      uriList: '#comment\nfile:///m/two.mkv\nfile:///m/one.jpg\nfile:///m/sheet.xlsx',
      plainText: '/m/three.aac\n/m/archive.zip\n/m/anim.gif',
    });
    expect(paths).toEqual(['/m/one.jpg', '/m/two.mkv', '/m/three.aac']);
  });
});

describe('desktop drags over the zones', () => {
  // Page layout in CSS pixels: whitelist on the left, references on the right.
  const boxes = [
    { id: 'whitelist' as const, left: 0, top: 0, right: 100, bottom: 100 },
    { id: 'references' as const, left: 120, top: 0, right: 220, bottom: 100 },
  ];
  const locate = (position: { x: number; y: number }) => {
    const point = toPagePixels(position, 2);
    return zoneAt(boxes, point.x, point.y);
  };
  type Zone = 'whitelist' | 'references';
  const run = (events: FileDragInput[]) => {
    let state: DragTracking<Zone> = idleDrag();
    const seen: Array<{ hovered: Zone | null; drop?: { zone: Zone; paths: string[] } }> = [];
    for (const event of events) {
      const step = trackFileDrag(state, event, locate);
      state = step.state;
      seen.push({ hovered: state.hovered, drop: step.drop });
    }
    return seen;
  };
  const at = (x: number, y: number) => ({ x, y });

  it('drops into the zone under the physical position, scaled by the pixel ratio', () => {
    const seen = run([
      { kind: 'enter', paths: ['/m/a.png', '/m/b.txt'], position: at(50, 50) },
      { kind: 'over', paths: [], position: at(300, 100) },
      { kind: 'drop', paths: ['/m/a.png', '/m/b.txt'], position: at(300, 100) },
    ]);
    expect(seen.map((s) => s.hovered)).toEqual(['whitelist', 'references', null]);
    expect(seen[2].drop).toEqual({ zone: 'references', paths: ['/m/a.png'] });
  });

  it('a drop outside every zone goes to the zone last hovered, with the paths of the enter', () => {
    const seen = run([
      { kind: 'enter', paths: ['/m/v.mp4'], position: at(100, 100) },
      { kind: 'over', paths: [], position: at(230, 10) },
      { kind: 'drop', paths: [], position: at(1000, 1000) },
    ]);
    expect(seen.map((s) => s.hovered)).toEqual(['whitelist', null, null]);
    expect(seen[2].drop).toEqual({ zone: 'whitelist', paths: ['/m/v.mp4'] });
  });

  it('leaving clears the zone, so a later drop outside goes nowhere', () => {
    const seen = run([
      { kind: 'enter', paths: ['/m/a.png'], position: at(300, 50) },
      { kind: 'leave', paths: [], position: null },
      { kind: 'drop', paths: ['/m/a.png'], position: at(5000, 50) },
    ]);
    expect(seen.map((s) => s.hovered)).toEqual(['references', null, null]);
    expect(seen[2].drop).toBeUndefined();
  });

  it('a drop of no media file adds nothing', () => {
    const seen = run([{ kind: 'drop', paths: ['/m/a.doc'], position: at(300, 50) }]);
    expect(seen[0].drop).toBeUndefined();
  });
});
