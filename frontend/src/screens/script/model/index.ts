// The pure logic of script import: lengths, order, markers, the two ways of splitting, Apply's
// request, renumbering and translation languages.
export * from './constants';
export * from './markers';
export * from './measure';
export * from './files';
export * from './episodeSplit';
export * from './lengthSplit';
export * from './renumber';
export * from './apply';
export * from './translation';
