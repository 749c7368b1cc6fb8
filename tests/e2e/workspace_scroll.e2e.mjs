// Scroll places of the workspace's sections, as a user moves between them: the storyboard section
// of a project with 80 shots, left 1,500 px down for the much shorter cover section, comes back at
// 1,500 px once its list has loaded again, and the cover section comes back where it was left,
// not where the browser clamped the long section's place to on the way in. The status bar shows
// the media check without an internal task key.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { makeMedia, seedLargeProject } from "./assetsSeed.mjs";
import { mediaToolsReported, scratchDir, withStudio } from "./support.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const sections = JSON.parse(
  readFileSync(
    join(here, "../../frontend/src/i18n/families/workspace.zh.json"),
    "utf8",
  ),
).projects.sections.premiumPipeline;
const LONG = sections.storyboard.title;
const SHORT = sections.cover.title;
const NAME = "星河旅人";
const DEEP = 1500;
const COVER_PLACE = 200;

const media = makeMedia(scratchDir("quorvel-workspace-scroll-media-"));

await withStudio(
  {
    // A short window, so even the cover section has a little to scroll.
    browser: { viewport: { width: 1440, height: 360 } },
    signIn: true,
    project: { projectName: NAME },
    seed: (project) =>
      seedLargeProject(project.projectPath, NAME, media, {
        characters: 60,
        scenes: 20,
        props: 10,
      }),
    workspace: true,
  },
  async ({ check, waitUntil, step, workspace }) => {
    const nav = workspace.getByRole("navigation", { name: "项目模块" });
    const area = (title) => workspace.getByRole("main", { name: title });
    const place = (title) => area(title).evaluate((el) => el.scrollTop);
    const room = (title) =>
      area(title).evaluate((el) => el.scrollHeight - el.clientHeight);
    // As the user's wheel does: the area moves and reports it.
    const scrollTo = (title, top) =>
      area(title).evaluate((el, want) => {
        el.scrollTop = want;
        el.dispatchEvent(new Event("scroll"));
        return el.scrollTop;
      }, top);
    const loaded = (title) =>
      area(title)
        .locator('[data-testid="storyboard-page"]')
        .evaluate(
          (el) =>
            !el.hasAttribute("aria-busy") &&
            el.querySelectorAll('[data-testid="shot-list"] li').length > 0,
        );
    const open = async (title) => {
      await nav.getByRole("button", { name: title }).click();
      await area(title).waitFor({ timeout: 15000 });
    };

    step("the media check in the status bar");
    // The window's own check of the media tools reports under its name, with no task number of
    // its own: an internal key is never shown as one. Its result is looked for in the history:
    // the bar shows the latest result, and the section's own load may come after the check.
    const barText = await mediaToolsReported(
      workspace,
      waitUntil,
      '"媒体资源" reported done',
    );
    check(
      !barText.includes("media-resource-bootstrap"),
      "the status bar and its history name no internal task key",
    );

    step("the cover section left a little down");
    await open(SHORT);
    await waitUntil(
      `"${SHORT}" has room for ${COVER_PLACE} px`,
      async () => (await room(SHORT)) > COVER_PLACE,
      15000,
    );
    check(
      (await scrollTo(SHORT, COVER_PLACE)) === COVER_PLACE,
      `"${SHORT}" scrolled to ${COVER_PLACE} px`,
    );

    step("the storyboard section left 1,500 px down");
    await open(LONG);
    // Its shots load after the section mounts.
    await waitUntil(
      `"${LONG}" has room for ${DEEP} px`,
      async () => (await room(LONG)) > DEEP * 2,
      30000,
    );
    // Scrolled while it still loads, the list keeps its cards in view as the cards above grow
    // with what arrives, and the place in pixels moves with them: the user reads a loaded page.
    await waitUntil(`"${LONG}" loaded`, () => loaded(LONG), 30000);
    check(
      (await scrollTo(LONG, DEEP)) === DEEP,
      `"${LONG}" scrolled to ${DEEP} px`,
    );
    await open(SHORT);
    const shortRoom = await room(SHORT);
    check(
      shortRoom < DEEP,
      `"${SHORT}" is shorter than the place left (${shortRoom} px of room)`,
    );

    step("the cover section back where it was left");
    await waitUntil(
      `"${SHORT}" back at ${COVER_PLACE} px`,
      async () => (await place(SHORT)) === COVER_PLACE,
      15000,
    );

    step("the storyboard section back at 1,500 px");
    await open(LONG);
    let seen = -1;
    const back = await waitUntil(
      `"${LONG}" back at ${DEEP} px once its list has loaded`,
      async () => (seen = await place(LONG)) === DEEP,
      30000,
    );
    if (!back) console.log(`"${LONG}" stands at ${seen} px`);

    step("and the cover section still where it was left");
    await open(SHORT);
    await waitUntil(
      `"${SHORT}" again at ${COVER_PLACE} px`,
      async () => (await place(SHORT)) === COVER_PLACE,
      15000,
    );
  },
);
