import { PLANNED_BOARD_PREFIX, findAssetFile, type AssetFileIndex } from '../../../groups';
import { referenceTileData, type ReferenceTileData, type TileSource } from '../../model/referenceTiles';
import { referenceKey, type EditorReference } from './promptEditor';

// What the prompt editor's reference rows draw of its list items: the tile data of each reference
// (previews, the file it opens, whether it is missing) with its enabled flag and current token.

export interface EditorRowData extends ReferenceTileData {
  enabled: boolean;
}

const MAX_BOARD_PICTURES = 4;

/** The row of one item; a prop board still to be merged shows the pictures of its props. */
export function editorRowData(item: EditorReference, projectPath: string, index: AssetFileIndex): EditorRowData {
  const plannedBoard = item.path.startsWith(PLANNED_BOARD_PREFIX) && (item.composite_prop_names?.length ?? 0) > 0;
  const source: TileSource = {
    kind: item.kind,
    name: item.name,
    paths: plannedBoard
      ? (item.composite_prop_names ?? [])
          .map((name) => findAssetFile(index, 'propImage', name))
          .filter(Boolean)
          .slice(0, MAX_BOARD_PICTURES)
      : [item.path],
    mediaType: item.media_type,
    subtype: item.reference_subtype,
    requiresAsset: item.requires_asset,
    token: item.enabled ? item.image_token : '',
    voiceRoleName: item.voice_role_name,
    wardrobeBaseRoleName: item.wardrobe_base_role_name,
    wardrobeFromSc: item.wardrobe_from_sc,
    wardrobeToSc: item.wardrobe_to_sc,
    plannedBoardPropNames: plannedBoard ? item.composite_prop_names : undefined,
  };
  return { ...referenceTileData(projectPath, source, index, referenceKey(item)), enabled: item.enabled };
}
