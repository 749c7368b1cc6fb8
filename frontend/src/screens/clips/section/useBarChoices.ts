import { useState } from 'react';
import { autoWhitelistByDefault, showsWhitelistArea, type VideoClipModelOption } from '../../workspace';

// The choices of the section's bar: the episodes picked for grouping and for generation, the
// run's options, and whether the bar is hidden. They live as long as the page.

export function useBarChoices(model: VideoClipModelOption | null) {
  const [skipGrouped, setSkipGrouped] = useState(true);
  const [skipExisting, setSkipExisting] = useState(true);
  const [autoWhitelist, setAutoWhitelist] = useState(true);
  const [tailFrame, setTailFrame] = useState(false);
  const [groupingPicked, setGroupingPicked] = useState<number[]>([]);
  const [generationPicked, setGenerationPicked] = useState<number[]>([]);
  const [topBarHidden, setTopBarHidden] = useState(false);
  // The whitelist option shows only for the models that offer it and use it by default.
  const whitelistShown = model ? showsWhitelistArea(model) && autoWhitelistByDefault(model) : true;
  return {
    skipGrouped,
    setSkipGrouped,
    skipExisting,
    setSkipExisting,
    autoWhitelist,
    setAutoWhitelist,
    tailFrame,
    setTailFrame,
    groupingPicked,
    setGroupingPicked,
    generationPicked,
    setGenerationPicked,
    topBarHidden,
    setTopBarHidden,
    whitelistShown,
  };
}

export type BarChoices = ReturnType<typeof useBarChoices>;
