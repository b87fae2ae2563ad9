#include "sim/Engine.hpp"

#include "sim/Lanes.hpp"

namespace sim {

namespace {

// A scenario at a time, run to its end as it starts; full while its row is
// not taken.
class OneAtATime final : public Engine {
  public:
    explicit OneAtATime(RunOptions options) : options_(std::move(options)) {}

    bool full() const override { return !finished_.empty(); }
    bool idle() const override { return true; }
    void start(std::size_t tag, const ModelParameters& parameters) override {
        finished_.emplace_back(tag, runScenario(parameters, options_));
    }
    bool step() override { return true; }
    std::vector<std::pair<std::size_t, SweepRow>> takeFinished() override {
        std::vector<std::pair<std::size_t, SweepRow>> finished;
        finished.swap(finished_);
        return finished;
    }

  private:
    RunOptions options_;
    std::vector<std::pair<std::size_t, SweepRow>> finished_;
};

}  // namespace

std::unique_ptr<Engine> makeEngine(unsigned lanes, RunOptions options) {
    if (lanes == 0) lanes = defaultLanes();
    if (lanes == 1) return std::make_unique<OneAtATime>(std::move(options));
    return std::make_unique<LaneEngine>(lanes, std::move(options));
}

}  // namespace sim
