"""How a case reports a failure."""


class CaseFailure(Exception):
    pass


class EnvironmentFailure(CaseFailure):
    """The machine, not the product, failed the case: Xvfb or Wine could not start even when
    tried a second time. Reported as such, so nobody hunts a product fault that is not there."""


def check(condition, message):
    if not condition:
        raise CaseFailure(message)
