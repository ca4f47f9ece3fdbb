// The service's start: what the last run left is written or goes on,
// before the first connection.
#include "registry.h"

namespace velumar::guard {

void Registry::Resume(const std::function<Taker(const QString& account)>& takerOf)
{
    Attempt::WriteLeftRecords(folder_);
    for (std::unique_ptr<Attempt>& resumed :
         Attempt::ResumeAll(folder_, takerOf, clock_, random_, &left_)) {
        std::shared_ptr<Attempt> attempt(std::move(resumed));
        if (attempt->ending() != Ending::Running ||
            attempt->recordState().kind != RecordState::Kind::None) {
            ended_.push_back(std::move(attempt));
            continue;
        }
        const QString owner = attempt->owner();
        const QString name = attempt->result().testName;
        live_.push_back({owner, name, std::move(attempt)});
    }
}

}  // namespace velumar::guard
