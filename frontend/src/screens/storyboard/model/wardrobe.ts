// Outfits designed from storyboards: the advice a storyboard carries per episode and the rows of
// the wardrobe dialog.

/** The wardrobe advice of one episode's storyboard. */
export interface WardrobeAdvice {
  partNum: number;
  fileName: string;
  /** true: no change needed; false: a change advised; null: no advice. */
  useDefaultClothing: boolean | null;
  /** The reason shown: the user's when the storyboard holds one (even empty), else the model's. */
  reason: string;
  modelReason: string;
  userReason: string;
  hasUserReason: boolean;
}

/** One episode row of the wardrobe dialog. */
export interface WardrobeDialogRow extends WardrobeAdvice {
  hasDesign: boolean;
  hasImage: boolean;
  entryCount: number;
}
