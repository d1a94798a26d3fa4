#pragma once
// Story and tutorial dialogues: the script reader and the director that plays a script over
// a menu screen. The director is a step function: the screen calls Step once per frame with
// the frame's game time and whether the player tapped, and draws what View() says (the
// stage objects, the two boxes, the dimming layer and the choice buttons).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/text_table.h"

namespace lx::frontend {

struct DialogueCommand {
  std::string command;
  std::string targetId;
  std::string param;
  bool operator==(const DialogueCommand&) const = default;
};

// The header (first line) needs the columns "command", "targetid" and "param" in any case
// and order; without one of them the script is refused (none, and a log line). Rows that
// split into two fields or fewer are skipped, and so are rows too short for the named
// columns. There is no quoting: every comma splits.
std::optional<std::vector<DialogueCommand>> ParseDialogueScript(std::string_view csv);

struct StagePoint {
  float x = 0;
  float y = 0;
  bool operator==(const StagePoint&) const = default;
};
// "x=-320 y=40" anywhere in the text, "." as the decimal point whatever the locale. Anything
// else (no match, or numbers that do not read) is none.
std::optional<StagePoint> ParseStagePosition(std::string_view param);
// As above, but logs the warning and gives (0, 0) for anything it cannot read.
StagePoint StagePositionOrOrigin(std::string_view param);

// Types a marked-up text into a box, one character per step. A whole tag is taken in one
// step and a colour, bold or italic span that is open is closed after the typed part, so
// what is shown is always well-formed. Escaped outside text ("<" + U+2060) is typed as
// characters, never read as a tag. Counts code points.
class DialogueTyper {
 public:
  static constexpr double kInterval = 0.03;  // game time

  // Clears the box and shows the first step at once.
  void Start(std::string_view text);
  // One frame. A tap shows the whole text and ends the typing.
  void Step(double game_dt, bool tapped);
  bool Done() const { return done_; }
  bool CompletedByTap() const { return by_tap_; }
  const std::string& Shown() const { return shown_; }

 private:
  void Iterate();
  std::u32string text_;
  std::string full_;
  std::string shown_;
  std::u32string closing_;
  size_t i_ = 0;
  double waited_ = 0;
  bool done_ = true;
  bool by_tap_ = false;
};

// The scripts the screens play (text assets in the scenario folder): the lobby's opening
// story around the name entry, then music selection's three tutorials.
inline constexpr std::string_view kDialogueScriptFolder = "Databases/Dialogues/Scenarios/";
inline constexpr std::string_view kLobbyStoryScripts[] = {"dialogue_01", "dialogue_02"};
inline constexpr std::string_view kTutorialScripts[] = {"tutorial_PartB", "tutorial_Parallel", "tutorial_GaugeOn"};

enum class DialogueObjectKind { Character, GuideImage };
// Resource folders of the stage objects.
inline constexpr std::string_view kDialogueCharacterFolder = "Lx_Prefabs/DialogueObjects/Characters/";
inline constexpr std::string_view kDialogueGuideImageFolder = "Lx_Prefabs/DialogueObjects/GuideImage/";
std::string DialogueObjectResource(DialogueObjectKind kind, std::string_view id);
// Ids name resources, so only letters, digits, "_" and "-" are taken.
bool IsSafeDialogueObjectId(std::string_view id);

struct DialogueStageObject {
  std::string id;
  DialogueObjectKind kind = DialogueObjectKind::Character;
  StagePoint position;
  float r = 1, g = 1, b = 1, a = 1;
};

struct DialogueBoxView {
  bool active = false;  // the box and its skip button
  bool end_mark = false;
  std::string speaker;  // plain
  std::string text;     // markup
};

struct DialogueView {
  bool dark_filter = false;
  DialogueBoxView main;
  DialogueBoxView flipped;
  bool options_visible = false;
  std::vector<std::string> option_labels;  // markup
  std::vector<DialogueStageObject> objects;  // back to front
};

class DialogueDirector {
 public:
  static constexpr double kMoveSeconds = 0.7;
  static constexpr double kEnterFadeSeconds = 1.0;
  static constexpr double kExitFadeSeconds = 0.4;

  // Whether the resource of a stage object exists (the screen loads it when it appears).
  using ResourceTest = std::function<bool(DialogueObjectKind, const std::string& id)>;

  // `localization` is the dialogue text table of the current language; `username` the
  // player's name (plain text, shown in its colour where a line says "{username}").
  DialogueDirector(ScriptCodes localization, ResourceTest exists, std::string username);

  // Parses and starts a script. None is "no script given"; a script whose header lacks a
  // column, or one given while another plays, is refused (the first one keeps playing).
  bool LoadScenario(std::optional<std::string_view> csv);
  // Starts a parsed list; refused while another plays.
  bool StartScenario(std::vector<DialogueCommand> list);
  // The skip buttons of both boxes: ends the script now and clears the stage.
  void OnClickSkip();
  // A choice button pressed (index among the buttons shown).
  void ChooseOption(size_t index);
  // One frame: the frame's game time, and whether the primary pointer went down this frame
  // somewhere other than over a usable button.
  void Step(double game_dt, bool tapped);

  bool is_dialogue_processing() const { return processing_; }
  const DialogueView& View() const { return view_; }
  void SetUsername(std::string username) { username_ = std::move(username); }
  // The row being played (for tests and logs); the row count when finished.
  size_t RowIndex() const { return index_; }

 private:
  enum class Wait { None, Typing, TypedFrame, EndMark, AfterTapFrame, Move, Fade, Choice };
  enum class Box { Main, Flipped };

  void Run();  // executes rows until one has to wait
  void Execute(const DialogueCommand& row);
  void RowDone();
  void BeginOptions();
  void ResolveChoice();
  void PlayLine(Box box, const DialogueCommand& row);
  void Enter(const DialogueCommand& row, DialogueObjectKind kind, bool fade);
  void Exit(const std::string& id, bool fade);
  void BeginFade(DialogueStageObject& o, float from, float to, bool remove_after);
  void Finish();
  void HideBoxes();
  DialogueBoxView& BoxOf(Box b) { return b == Box::Main ? view_.main : view_.flipped; }
  DialogueStageObject* Find(const std::string& id);
  void Remove(const std::string& id);

  ScriptCodes localization_;
  ResourceTest exists_;
  std::string username_;
  DialogueView view_;
  std::vector<DialogueCommand> rows_;
  size_t index_ = 0;
  bool processing_ = false;
  bool finish_immediately_ = false;
  bool is_option_selected_ = false;
  std::string next_jump_id_;
  std::vector<std::string> option_jumps_;

  Wait wait_ = Wait::None;
  Box line_box_ = Box::Main;
  DialogueTyper typer_;
  // A timed step (move or fade) of one object.
  std::string timed_id_;
  double timed_t_ = 0;
  StagePoint move_from_, move_to_;
  float fade_from_ = 0, fade_to_ = 1;
  bool remove_after_fade_ = false;
};

}  // namespace lx::frontend
