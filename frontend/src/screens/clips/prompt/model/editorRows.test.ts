import { describe, expect, it } from 'vitest';
import { PLANNED_BOARD_PREFIX, type ReferenceAssetInfo } from '../../../groups';
import { editorRowData } from './editorRows';
import { buildEditorList, editorSourceOfPlan } from './promptEditor';

const PROJECT = '/p/雨夜';
const INDEX = { filesByDir: { 'assets/characters': ['甲.png'], 'assets/props': ['雨伞.png', '灯笼.png'] } };

const ref = (name: string, path: string, fields: Partial<ReferenceAssetInfo> = {}): ReferenceAssetInfo => ({
  kind: 'character',
  name,
  path,
  reference_type: '',
  reference_subtype: '',
  media_type: 'image',
  reference_media_type: 'image',
  image_token: '',
  requires_asset: true,
  ...fields,
});

describe('the rows of the prompt editor', () => {
  it('numbers enabled rows only, marks missing files, and shows a planned board by its props', () => {
    const plan = {
      adoptedReferenceAssetInfos: [
        ref('甲', `${PROJECT}/assets/characters/甲.png`),
        ref('道具合图', `${PLANNED_BOARD_PREFIX}EP01-1/1.png`, { kind: 'prop', composite_prop_names: ['雨伞', '灯笼'] }),
        ref('上一个视频的尾帧', 'https://cdn.test/last.png', { kind: 'other', reference_subtype: '上一个视频的尾帧' }),
      ],
      unadoptedReferenceAssetInfos: [ref('乙', `${PROJECT}/assets/characters/乙.png`)],
      fixedImageReferenceCount: 1,
    };
    const source = editorSourceOfPlan(plan);
    expect(source.fixedImageCount).toBe(1);
    const rows = buildEditorList(source.adopted, source.notAdopted).map((item) => editorRowData(item, PROJECT, INDEX));
    expect(rows.map((row) => [row.name, row.enabled, row.token, row.missing])).toEqual([
      ['甲', true, 'image_1', false],
      ['道具合图', true, 'image_2', false],
      ['乙', false, '', true],
    ]);
    expect(rows[1].plannedBoard?.propNames).toEqual(['雨伞', '灯笼']);
    expect(rows[1].plannedBoard?.propImages).toEqual([`${PROJECT}/assets/props/雨伞.png`, `${PROJECT}/assets/props/灯笼.png`]);
    expect(rows[0].openable).toBe(`${PROJECT}/assets/characters/甲.png`);
  });
});
