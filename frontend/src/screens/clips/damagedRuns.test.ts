import { describeDamagedRuns } from '../../test/damagedRuns';
import { rows } from './testing/damagedRows';

describeDamagedRuns('clips', rows);
