! Example host in Fortran 90: the three-bar truss, as examples/three_bar_truss.c.
!
! Minimise the weight of a symmetric three-bar truss under a single load,
! subject to the stresses in its bars (Schmit 1960): bar length 100 cm, load
! 2 kN/cm^2, allowable stress 2 kN/cm^2; published optimum weight 263.8958 at
! cross sections A1 = 0.78868, A2 = 0.40825 cm^2.
!
! The entry points are C functions with mixed-case names, so they are reached
! through bind(C) interfaces that name them exactly; every argument is passed
! by reference, as Fortran does by default. A 32-bit Windows build must use
! -msse2 -mfpmath=sse for the same numbers as every other build.
!
!   gfortran three_bar_truss.f90 $(pkg-config --libs saopt)
module saopt_interfaces
  use, intrinsic :: iso_c_binding, only: c_int, c_double
  implicit none

  interface
    integer(c_int) function sv_ask_num_bytes_to_alloc(maxviol, relconv, absconv, initstep, &
        maxdes, ndv, ncon, nsys, nbytes) bind(C, name='SV_ask_num_bytes_to_alloc')
      import :: c_int, c_double
      real(c_double), intent(in) :: maxviol, relconv, absconv, initstep
      integer(c_int), intent(in) :: maxdes, ndv, ncon, nsys
      integer(c_int), intent(out) :: nbytes
    end function sv_ask_num_bytes_to_alloc

    integer(c_int) function sv_init_routine(iwork, lenwork, isense, x, xlow, xupp, bound, &
        ctype, target, xrst, rrst, ndv, ncon, nsys, nrst) bind(C, name='SV_init_routine')
      import :: c_int, c_double
      integer(c_int), intent(inout) :: iwork(*)
      integer(c_int), intent(in) :: lenwork, isense, ctype(*), ndv, ncon, nsys, nrst
      real(c_double), intent(inout) :: x(*)
      real(c_double), intent(in) :: xlow(*), xupp(*), bound(*), target(*), xrst(*), rrst(*)
    end function sv_init_routine

    integer(c_int) function sv_do_optimization(iwork, unused, isense, x, xlow, xupp, bound, &
        ctype, target, ndv, ncon, nsys, resp, istat, ifailed, iprint) &
        bind(C, name='SV_do_optimization')
      import :: c_int, c_double
      integer(c_int), intent(inout) :: iwork(*), unused, istat
      integer(c_int), intent(in) :: isense, ctype(*), ndv, ncon, nsys, ifailed, iprint
      real(c_double), intent(inout) :: x(*)
      real(c_double), intent(in) :: xlow(*), xupp(*), bound(*), target(*), resp(*)
    end function sv_do_optimization
  end interface
end module saopt_interfaces

program three_bar_truss
  use, intrinsic :: iso_c_binding, only: c_int, c_double
  use saopt_interfaces
  implicit none

  integer, parameter :: ndv_ = 2, ncon_ = 3, nresp = ncon_ + 1
  real(c_double), parameter :: length = 100.0_c_double, load = 2.0_c_double
  real(c_double), parameter :: allowable = 2.0_c_double

  real(c_double) :: maxviol = 0.001_c_double, relconv = 1e-4_c_double
  real(c_double) :: absconv = 1e-4_c_double, initstep = 0.0_c_double
  integer(c_int) :: maxdes = 40, ndv = ndv_, ncon = ncon_, nsys = 0, nbytes = 0
  integer(c_int) :: lenwork, isense = 0, nrst = 0, unused = 0, istat = 0, ifailed = 0
  integer(c_int) :: iprint = 1, rc
  integer(c_int) :: ctype(nresp) = (/ 1, 1, 1, 0 /)
  real(c_double) :: x(ndv_) = (/ 0.5_c_double, 0.5_c_double /)
  real(c_double) :: xlow(ndv_) = (/ 0.1_c_double, 0.1_c_double /)
  real(c_double) :: xupp(ndv_) = (/ 1.0_c_double, 1.0_c_double /)
  real(c_double) :: bound(ncon_), target(1) = 0, xrst(1) = 0, rrst(1) = 0
  real(c_double) :: resp(nresp), best(ndv_) = 0, best_weight = 0, limit
  integer(c_int), allocatable :: work(:)
  integer :: analyses = 0
  logical :: have_best = .false.

  bound = allowable
  rc = sv_ask_num_bytes_to_alloc(maxviol, relconv, absconv, initstep, maxdes, ndv, ncon, nsys, &
                                 nbytes)
  lenwork = nbytes / 4
  allocate(work(lenwork))
  rc = sv_init_routine(work, lenwork, isense, x, xlow, xupp, bound, ctype, target, xrst, rrst, &
                       ndv, ncon, nsys, nrst)

  limit = allowable * (1.0_c_double + maxviol)
  do while (istat == 0)
    call analyse(x, resp)
    analyses = analyses + 1
    ! Keep the lightest design whose stresses are within the allowable (plus the tolerance).
    if (all(resp(1:ncon_) <= limit) .and. (.not. have_best .or. resp(nresp) < best_weight)) then
      have_best = .true.
      best_weight = resp(nresp)
      best = x
    end if
    rc = sv_do_optimization(work, unused, isense, x, xlow, xupp, bound, ctype, target, ndv, &
                            ncon, nsys, resp, istat, ifailed, iprint)
  end do

  write (*, '(a,i0,a,f7.5,a,f7.5,a,f0.4,a,i0,a)') 'three-bar truss: status ', istat, &
      ', best design A1 = ', best(1), ' A2 = ', best(2), ', weight ', best_weight, ', ', &
      analyses, ' analyses'
  deallocate(work)
  if (.not. have_best) stop 1

contains

  ! One analysis: constraint responses (the bar stresses) first, then the objective.
  subroutine analyse(a, r)
    real(c_double), intent(in) :: a(ndv_)
    real(c_double), intent(out) :: r(nresp)
    real(c_double) :: s2, den

    s2 = sqrt(2.0_c_double)
    den = s2 * a(1) * a(1) + 2.0_c_double * a(1) * a(2)
    r(1) = load * (s2 * a(1) + a(2)) / den  ! stress in bar 1
    r(2) = load * a(2) / den                ! stress in bar 2
    r(3) = load / (a(1) + s2 * a(2))        ! stress in bar 3
    r(4) = (2.0_c_double * s2 * a(1) + a(2)) * length
  end subroutine analyse

end program three_bar_truss
